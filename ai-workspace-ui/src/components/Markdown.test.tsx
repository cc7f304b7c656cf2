// @vitest-environment happy-dom
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Markdown } from './Markdown';

let container: HTMLElement;

beforeEach(() => {
  container = document.createElement('div');
  document.body.appendChild(container);
});

afterEach(() => {
  render(null, container);
  container.remove();
  vi.useRealTimers();
  delete (navigator as { clipboard?: unknown }).clipboard;
  delete (document as { execCommand?: unknown }).execCommand;
});

function show(text: string): HTMLElement {
  render(<Markdown text={text} />, container);
  return container.querySelector('.markdown')!;
}

const A = 'target="_blank" rel="noopener noreferrer"';

describe('Markdown', () => {
  it.each([
    [
      'headings one step below the panel, an ordered list with its start, a nested list, a rule and a quote',
      '# 一\n\n###### 六\n\n3. 甲\n   - 乙\n\n---\n\n> 引\n> - 项',
      '<h3>一</h3><h6>六</h6><ol start="3"><li>甲<ul><li>乙</li></ul></li></ol><hr><blockquote><p>引</p><ul><li>项</li></ul></blockquote>',
    ],
    ['line breaks, inline code and strikethrough', '~~旧~~ `<b>`\n新', '<p><s>旧</s> <code>&lt;b&gt;</code><br>新</p>'],
    ['a link with parentheses', '[a](https://x.org/a_(b))', `<p><a href="https://x.org/a_(b)" ${A}>a</a></p>`],
    ['a bare address', '见 https://x.org/a。', `<p>见 <a href="https://x.org/a" ${A}>https://x.org/a</a>。</p>`],
    ['a picture as a link to it', '![图](https://x.org/a.png)', `<p><a class="md-image" href="https://x.org/a.png" title="打开图片" ${A}>图</a></p>`],
  ])('draws %s', (_, text, html) => {
    expect(show(text).innerHTML).toBe(html);
  });

  it('draws a table inside a scrolling box, each cell aligned as its column', () => {
    const box = show('| 名称 | 数量 | 备注 |\n|:-:|--:|---|\n| 苹果 | 3 | 甜 |');
    const cells = [...box.querySelectorAll<HTMLElement>('.md-table > table th, .md-table > table td')];
    expect(cells.map((c) => [c.tagName, c.textContent, c.style.textAlign])).toEqual([
      ['TH', '名称', 'center'],
      ['TH', '数量', 'right'],
      ['TH', '备注', ''],
      ['TD', '苹果', 'center'],
      ['TD', '3', 'right'],
      ['TD', '甜', ''],
    ]);
  });

  it('shows a fenced block with its language and colours the code without changing its text', () => {
    const code = 'const s = "<b>" + `${x}`; // 注释\nif (a < b) format(s);';
    const box = show('前文\n\n```ts title="demo.ts"\n' + code + '\n```');
    expect(box.querySelector('.md-code .md-code-head .md-code-lang')!.textContent).toBe('ts');
    const pre = box.querySelector('.md-code pre')!;
    expect(pre.textContent).toBe(code);
    expect([...pre.querySelectorAll('span')].map((s) => `${s.className} ${s.textContent}`)).toEqual([
      'hl-keyword const',
      'hl-string "<b>"',
      'hl-string `${x}`',
      'hl-comment // 注释',
      'hl-keyword if',
      'hl-title format',
    ]);
  });

  it('labels a block without a language as code and draws it plainly', () => {
    const box = show('    <b>粗</b>');
    expect(box.querySelector('.md-code-lang')!.textContent).toBe('代码');
    expect(box.querySelector('pre')!.innerHTML).toBe('<code>&lt;b&gt;粗&lt;/b&gt;</code>');
  });

  it.each([
    ['copies the raw text and says so for a moment', () => Promise.resolve(), '已复制'],
    ['says so when the copy fails', () => Promise.reject(new Error('denied')), '复制失败'],
  ])('%s', async (_, result, label) => {
    vi.useFakeTimers();
    const writeText = vi.fn(result);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    // the copy helper's fallback finds no copy command here
    Object.defineProperty(document, 'execCommand', { value: undefined, configurable: true, writable: true });
    const code = 'SELECT *\n  FROM t -- 注释\n';
    const button = show('```sql\n' + code + '```').querySelector<HTMLButtonElement>('.md-code-copy')!;
    expect(button.textContent).toBe('复制');
    button.click();
    await vi.waitFor(() => expect(button.textContent).toBe(label));
    expect(writeText).toHaveBeenCalledWith(code.replace(/\n$/, ''));
    await vi.advanceTimersByTimeAsync(1500);
    await vi.waitFor(() => expect(button.textContent).toBe('复制'));
  });
});
