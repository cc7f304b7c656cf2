// @vitest-environment happy-dom
import { render } from 'preact';
import { afterEach, describe, expect, it } from 'vitest';
import { Markdown } from '../components/Markdown';
import { parseInline, parseMarkdown } from './markdown';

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
      { t: 'quote', c: [{ t: 'text', v: '引用' }] },
      { t: 'pre', lang: 'ts', v: 'const a = 1;' },
    ]);
  });

  it.each([
    ['**重点** 与 *强调*', [{ t: 'strong', c: [{ t: 'text', v: '重点' }] }, { t: 'text', v: ' 与 ' }, { t: 'em', c: [{ t: 'text', v: '强调' }] }]],
    ['2 * 3 * 4', [{ t: 'text', v: '2 * 3 * 4' }]],
    ['未闭合的 `代码', [{ t: 'text', v: '未闭合的 `代码' }]],
    ['转义 \\*星号\\*', [{ t: 'text', v: '转义 *星号*' }]],
    ['snake_case_name', [{ t: 'text', v: 'snake_case_name' }]],
  ])('reads inline marks in %s', (text, expected) => {
    expect(parseInline(text)).toEqual(expected);
  });
});
