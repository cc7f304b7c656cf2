// @vitest-environment happy-dom
import { render } from 'preact';
import { afterEach, describe, expect, it } from 'vitest';
import { Markdown } from '../components/Markdown';
import { parseInline, parseMarkdown, safeHref } from './markdown';

afterEach(() => {
  document.body.innerHTML = '';
  delete (window as { pwned?: unknown }).pwned;
});

function show(text: string): HTMLElement {
  const box = document.createElement('div');
  document.body.appendChild(box);
  render(<Markdown text={text} />, box);
  return box;
}

describe('markdown of an answer', () => {
  it.each([
    ['an image with an error handler', '看这里 <img src=x onerror="window.pwned=1"> 结束', 'img'],
    ['a script', '<script>window.pwned=2</script>', 'script'],
    ['markup inside inline code', '`<b onclick="window.pwned=3">粗</b>`', 'b'],
    ['markup inside a fenced block', '```html\n<iframe src="javascript:window.pwned=4"></iframe>\n```', 'iframe'],
    ['markup inside a link text', '[<svg onload="window.pwned=5">](https://example.com)', 'svg'],
    ['markup inside emphasis and a list', '- **<img src=x onerror=window.pwned=6>**', 'img'],
  ])('shows %s as text and creates no element for it', (_, text, tag) => {
    const box = show(text);
    expect(box.querySelector(tag)).toBeNull();
    expect(box.textContent).toContain(`<${tag}`);
    expect((window as { pwned?: unknown }).pwned).toBeUndefined();
  });

  it.each([
    ['javascript:alert(1)'],
    ['JaVaScRiPt:alert(1)'],
    ['data:text/html,<b>x</b>'],
    ['vbscript:msgbox'],
  ])('keeps a link to %s as plain text', (href) => {
    const box = show(`[点我](${href})`);
    expect(box.querySelector('a')).toBeNull();
    expect(box.textContent).toContain('点我');
  });

  it('opens web links in a new window without handing over the page', () => {
    const link = show('见 [文档](https://example.com/a?b=1)').querySelector('a')!;
    expect(link.getAttribute('href')).toBe('https://example.com/a?b=1');
    expect(link.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('reads the blocks an answer uses', () => {
    expect(parseMarkdown('# 标题\n第一行\n第二行\n\n- 甲\n- 乙\n\n3. 丙\n4. 丁\n\n> 引用\n\n```ts\nconst a = 1;\n```')).toEqual([
      { t: 'h', level: 1, c: [{ t: 'text', v: '标题' }] },
      { t: 'p', c: [{ t: 'text', v: '第一行' }, { t: 'br' }, { t: 'text', v: '第二行' }] },
      { t: 'ul', items: [[{ t: 'text', v: '甲' }], [{ t: 'text', v: '乙' }]] },
      { t: 'ol', start: 3, items: [[{ t: 'text', v: '丙' }], [{ t: 'text', v: '丁' }]] },
      { t: 'quote', c: [{ t: 'p', c: [{ t: 'text', v: '引用' }] }] },
      { t: 'pre', lang: 'ts', v: 'const a = 1;' },
    ]);
  });

  it.each([
    ['**重点** 与 *强调*', [{ t: 'strong', c: [{ t: 'text', v: '重点' }] }, { t: 'text', v: ' 与 ' }, { t: 'em', c: [{ t: 'text', v: '强调' }] }]],
    ['2 * 3 * 4', [{ t: 'text', v: '2 * 3 * 4' }]],
    ['未闭合的 `代码', [{ t: 'text', v: '未闭合的 `代码' }]],
    ['转义 \\*星号\\*', [{ t: 'text', v: '转义 *星号*' }]],
    ['snake_case_name', [{ t: 'text', v: 'snake_case_name' }]],
    ['**该星号会被识别。**这是因为', [{ t: 'strong', c: [{ t: 'text', v: '该星号会被识别。' }] }, { t: 'text', v: '这是因为' }]],
    ['~~删掉~~ 保留', [{ t: 's', c: [{ t: 'text', v: '删掉' }] }, { t: 'text', v: ' 保留' }]],
    ['[a](https://x.org/a_(b))', [{ t: 'link', href: 'https://x.org/a_(b)', c: [{ t: 'text', v: 'a' }] }]],
    ['[](https://x.org)', [{ t: 'link', href: 'https://x.org', c: [{ t: 'text', v: 'https://x.org' }] }]],
    [
      '见 https://example.com/路径。',
      [
        { t: 'text', v: '见 ' },
        { t: 'link', href: 'https://example.com/%E8%B7%AF%E5%BE%84', c: [{ t: 'text', v: 'https://example.com/路径' }] },
        { t: 'text', v: '。' },
      ],
    ],
    ['写信到 a@b.cn', [{ t: 'text', v: '写信到 ' }, { t: 'link', href: 'mailto:a@b.cn', c: [{ t: 'text', v: 'a@b.cn' }] }]],
    // file names are not taken for web addresses
    ['quarterly-plan.md 和 main.py', [{ t: 'text', v: 'quarterly-plan.md 和 main.py' }]],
    ['[说明](/docs/a.md)', [{ t: 'text', v: '说明' }]],
    ['![架构 *图*](https://x.org/a.png)', [{ t: 'image', href: 'https://x.org/a.png', alt: '架构 图' }]],
    ['![图](data:image/png;base64,iVBORw0KGgo=)', [{ t: 'text', v: '图' }]],
  ])('reads inline marks in %s', (text, expected) => {
    expect(parseInline(text)).toEqual(expected);
  });

  it('reads a table with the alignment of each column', () => {
    expect(parseMarkdown('| 名称 | 数量 | 备注 | 其他 |\n|:--|--:|:-:|---|\n| 苹果 | 3 | **新鲜** | |')).toEqual([
      {
        t: 'table',
        align: ['left', 'right', 'center', null],
        head: [[{ t: 'text', v: '名称' }], [{ t: 'text', v: '数量' }], [{ t: 'text', v: '备注' }], [{ t: 'text', v: '其他' }]],
        rows: [[[{ t: 'text', v: '苹果' }], [{ t: 'text', v: '3' }], [{ t: 'strong', c: [{ t: 'text', v: '新鲜' }] }], []]],
      },
    ]);
  });

  it.each([
    [
      'a nested tight list',
      '- 甲\n  1. 一\n  2. 二\n- 乙',
      [
        {
          t: 'ul',
          items: [
            [{ t: 'text', v: '甲' }, { t: 'ol', start: 1, items: [[{ t: 'text', v: '一' }], [{ t: 'text', v: '二' }]] }],
            [{ t: 'text', v: '乙' }],
          ],
        },
      ],
    ],
    [
      'a loose list',
      '- 甲\n\n  续\n- 乙',
      [
        {
          t: 'ul',
          items: [
            [
              { t: 'p', c: [{ t: 'text', v: '甲' }] },
              { t: 'p', c: [{ t: 'text', v: '续' }] },
            ],
            [{ t: 'p', c: [{ t: 'text', v: '乙' }] }],
          ],
        },
      ],
    ],
    [
      'indented code and a rule',
      '    x = 1\n\n---',
      [{ t: 'pre', lang: '', v: 'x = 1' }, { t: 'hr' }],
    ],
  ])('reads %s', (_, text, expected) => {
    expect(parseMarkdown(text)).toEqual(expected);
  });

  it.each([
    ['https://example.com', 'https://example.com'],
    ['  HTTP://Example.com/a ', 'HTTP://Example.com/a'],
    ['mailto:a@b.cn', 'mailto:a@b.cn'],
    ['javascript:alert(1)', null],
    [' JavaScript:alert(1)', null],
    ['data:text/html,x', null],
    ['file:///etc/passwd', null],
    ['/docs/a.md', null],
    ['//example.com', null],
    ['ftp://example.com', null],
  ])('safeHref(%j) is %j', (href, expected) => {
    expect(safeHref(href)).toBe(expected);
  });
});

// Everything an answer may draw, and the attributes those elements may carry.
const ELEMENTS = 'DIV P H3 H4 H5 H6 STRONG EM S CODE PRE SPAN UL OL LI BLOCKQUOTE HR BR A TABLE THEAD TBODY TR TH TD BUTTON'.split(' ');
const ATTRIBUTES = ['class', 'href', 'target', 'rel', 'title', 'start', 'style', 'type'];

describe('hostile answers', () => {
  it.each([
    ['<script>window.pwned=1</script>', '<script>window.pwned=1</script>'],
    ['看 <img src=x onerror="window.pwned=1"> 图', '<img src=x onerror="window.pwned=1">'],
    ['<a href="javascript:window.pwned=1">点</a>', '<a href="javascript:window.pwned=1">'],
    ['[x](javascript:window.pwned=1)', '[x](javascript:window.pwned=1)'],
    ['[x](JAVASCRIPT:window.pwned=1)', '[x](JAVASCRIPT:window.pwned=1)'],
    ['[x](java&#115;cript:window.pwned=1)', '[x](javascript:window.pwned=1)'],
    ['![x](javascript:window.pwned=1)', '![x](javascript:window.pwned=1)'],
    ['[x](data:text/html;base64,PHNjcmlwdD4=)', '[x](data:text/html;base64,PHNjcmlwdD4=)'],
    ['![x](data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9YWxlcnQoMSk+)', 'x'],
    ['![<img src=x onerror=window.pwned=1>](https://x.org/a.png)', '<img src=x onerror=window.pwned=1>'],
    ['<https://ok.org> <javascript:window.pwned=1>', '<javascript:window.pwned=1>'],
    ['[x][r]\n\n[r]: javascript:window.pwned=1', '[r]: javascript:window.pwned=1'],
    ['&lt;img src=x onerror=window.pwned=1&gt;', '<img src=x onerror=window.pwned=1>'],
    ['&#60;script&#62;window.pwned=1&#60;/script&#62;', '<script>window.pwned=1</script>'],
    ['| <b onmouseover=window.pwned=1>a</b> |\n|---|\n| <iframe src=javascript:1> |', '<iframe src=javascript:1>'],
    ['```js" onload="window.pwned=1\n<svg onload=window.pwned=1>\n```', '<svg onload=window.pwned=1>'],
    ['- [x](vbscript:msgbox)\n  > <svg/onload=window.pwned=1>', '<svg/onload=window.pwned=1>'],
  ])('%j stays text', (text, visible) => {
    const box = show(text);
    expect(box.textContent).toContain(visible);
    for (const el of box.querySelectorAll('.markdown, .markdown *')) {
      expect(ELEMENTS).toContain(el.tagName);
      for (const attr of el.attributes) {
        expect(attr.name).not.toMatch(/^on/i);
        expect(ATTRIBUTES).toContain(attr.name);
      }
      if (el.hasAttribute('href')) expect(el.getAttribute('href')).toMatch(/^(https?:\/\/|mailto:)/i);
    }
    expect((window as { pwned?: unknown }).pwned).toBeUndefined();
  });
});
