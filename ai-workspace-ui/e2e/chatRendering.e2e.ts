// An answer of 小Quillmoor written in Markdown, against the real program and a
// stand-in Ollama: a table drawn as a table, a code block with its language
// and a copy button that copies the code as it is, a long line scrolling
// inside the block instead of widening the panel, a link that opens in a new
// tab, and the task the answer proposes approved from its card; pictured
// light and dark, wide and narrow.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SCREENSHOTS, createAccount, keepScreenshot, openBrowser, type Browser, callProgram } from './browser';
import { startFakeOllama, type FakeOllama, type ScriptedAnswer } from './fakeOllama';
import { hostAvailable, startHost, type Host } from './host';

const LINK = 'https://example.org/a_(b)';

const LONG_LINE =
  'SUMMARY = "本周合计：" + ", ".join(f"{name}={hours}" for name, hours in [("写周报", 2), ("季度汇报", 12.5), ("整理会议纪要", 1.5), ("回复客户邮件", 0.5), ("准备培训材料", 3)])  # 一行很长的代码';

/** The code of the answer's block, exactly as the model writes it. */
const CODE = [
  'def total_hours(rows):',
  '    """把每行的工时加起来。"""',
  '    return sum(float(r["hours"]) for r in rows)',
  '',
  LONG_LINE,
  'print(total_hours([{"hours": "2"}, {"hours": "12.5"}]))',
].join('\n');

const ANSWER = [
  '这是本周的安排：',
  '',
  '- 本周重点',
  '  - 季度汇报',
  '  - 周报',
  '- 下周再看',
  '',
  `详见[文档](${LINK})。`,
  '',
  '| 任务 | 负责人 | 工时 |',
  '| :--- | --- | ---: |',
  '| 写周报 | 小林 | 2 |',
  '| 季度汇报 | 老王 | 12.5 |',
  '',
  '```python',
  CODE,
  '```',
  '',
  '要我把工时表记成任务吗？',
  '<quillmoor_action>{"type":"create_task","title":"整理本周工时表"}</quillmoor_action>',
].join('\n');

/** The answer streamed in pieces that cut rows, the fence and the action tag. */
function pieces(text: string, size = 37): string[] {
  const out: string[] = [];
  for (let at = 0; at < text.length; at += size) out.push(text.slice(at, at + size));
  return out;
}

function script(latest: string): ScriptedAnswer {
  if (latest.includes('本周安排')) return { pieces: pieces(ANSWER) };
  return { pieces: ['你好！'] };
}

const available = hostAvailable();
if (!available) console.warn('skipping the chat rendering tests: this quillmoor has no --serve browser host');

describe.skipIf(!available)('answers drawn from Markdown', () => {
  let host: Host;
  let fake: FakeOllama;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];

  const api = <T>(name: string, ...args: unknown[]) => callProgram<T>(page, name, ...args);
  const input = () => page.locator('#chat-input');
  const answer = () => page.getByTestId('chat-answer').last();
  const openChat = async () => {
    await page.keyboard.press('Control+j');
    await input().waitFor();
  };
  /** How far the page reaches sideways against the window's width. */
  const pageWidth = () => page.evaluate(() => ({ scroll: document.documentElement.scrollWidth, inner: window.innerWidth }));

  beforeAll(async () => {
    fake = await startFakeOllama(script);
    host = await startHost();
    browser = await openBrowser({ width: 1280, height: 800 });
    page = browser.page;
    page.on('pageerror', (error) => pageErrors.push(error.message));
    // The link's page is answered here: nothing leaves the machine.
    await browser.context.route(
      (url) => url.hostname === 'example.org',
      (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<title>文档</title>' }),
    );
    await page.goto(host.url);
    await createAccount(page);
    await page.locator('#new-task-input').waitFor();
    await api('update_ai_settings', { provider: 'ollama', base_url: fake.url, model: 'fake-model' });
    await api('update_agent_config', { agent: { approval_policy: 'always' } });
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
    await fake?.stop();
  });

  it('draws the table, the code block, the nested list and the link of a streamed answer', async () => {
    await openChat();
    const panel = page.getByTestId('chat-panel');
    const panelWidth = (await panel.boundingBox())!.width;
    // the question asks for a change, so the program lets the answer's action through
    await input().fill('帮我列一下本周安排，再新建任务：整理本周工时表');
    await input().press('Enter');
    await answer().getByRole('button', { name: '复制回答' }).waitFor();

    // a table, its cells in place, and no pipes left over as text
    const table = answer().locator('table');
    expect(await table.count()).toBe(1);
    expect(await table.locator('th').allTextContents()).toEqual(['任务', '负责人', '工时']);
    expect(await table.locator('tbody tr').evaluateAll((rows) => rows.map((r) => [...r.children].map((c) => c.textContent)))).toEqual([
      ['写周报', '小林', '2'],
      ['季度汇报', '老王', '12.5'],
    ]);
    const aligns = await table.locator('tr').evaluateAll((rows) => rows.map((r) => [...r.children].map((c) => getComputedStyle(c).textAlign)));
    for (const row of aligns) {
      expect(row[2]).toBe('right');
      expect(row[0]).not.toBe('right');
    }
    expect(await answer().locator('.chat-bubble').textContent()).not.toContain('|');

    // the nested list and the link
    expect(await answer().locator('ul > li > ul > li').allTextContents()).toEqual(['季度汇报', '周报']);
    const link = answer().getByRole('link', { name: '文档' });
    expect(await link.getAttribute('href')).toBe(LINK);
    expect(await link.getAttribute('target')).toBe('_blank');
    expect((await link.getAttribute('rel'))?.split(/\s+/)).toContain('noopener');

    // the code block: its language, its copy button, and the code as written
    const block = answer().locator('.md-code');
    expect(await block.count()).toBe(1);
    expect(await block.locator('.md-code-lang').textContent()).toBe('python');
    expect(await block.locator('pre code').textContent()).toBe(CODE);
    expect(await block.getByRole('button', { name: '复制', exact: true }).count()).toBe(1);

    // the long line scrolls inside the block; the panel and the page keep their width
    const pre = block.locator('pre');
    const sizes = await pre.evaluate((el) => ({ scroll: el.scrollWidth, client: el.clientWidth }));
    expect(sizes.scroll).toBeGreaterThan(sizes.client);
    expect(await pre.evaluate((el) => ((el.scrollLeft = 120), el.scrollLeft))).toBeGreaterThan(0);
    const box = (await panel.boundingBox())!;
    expect(box.width).toBe(panelWidth);
    expect(box.x + box.width).toBeLessThanOrEqual(1280);
    expect((await block.boundingBox())!.width).toBeLessThan(box.width);
    const width = await pageWidth();
    expect(width.scroll).toBeLessThanOrEqual(width.inner);
  });

  it('copies exactly the code of the block', async () => {
    await page.evaluate(() => navigator.clipboard.writeText('剪贴板里原来的内容'));
    const copy = answer().locator('.md-code-copy');
    await copy.click();
    await answer().locator('.md-code-copy', { hasText: '已复制' }).waitFor();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(CODE);
  });

  it('opens the link in a new tab and keeps the page where it is', async () => {
    const before = page.url();
    const opened = browser.context.waitForEvent('page');
    await answer().getByRole('link', { name: '文档' }).click();
    const tab = await opened;
    await tab.waitForURL(LINK);
    expect(tab).not.toBe(page);
    expect(await tab.evaluate(() => window.opener)).toBeNull();
    expect(page.url()).toBe(before);
    await tab.close();
    expect(await input().isVisible()).toBe(true);
  });

  it('runs the task the answer proposes once its card is approved', async () => {
    const card = answer().getByTestId('action-card');
    expect(await card.count()).toBe(1);
    expect(await card.getAttribute('data-status')).toBe('proposed');
    expect(await card.textContent()).toContain('整理本周工时表');
    expect(await answer().textContent()).not.toContain('quillmoor_action');
    await card.getByRole('button', { name: '确认执行' }).click();
    await expect.poll(() => card.getAttribute('data-status')).toBe('done');
    expect(await card.textContent()).toContain('已执行');
    await page.locator('.task-item', { hasText: '整理本周工时表' }).waitFor();
  });

  it('shows the table, the code and the card in both themes, wide and narrow, within the window', async () => {
    const sizes = [
      { width: 1280, height: 800 },
      { width: 760, height: 560 },
    ];
    for (const theme of ['classic', 'dark']) {
      await api('update_settings', { theme });
      for (const size of sizes) {
        await page.setViewportSize(size);
        await page.reload();
        await page.locator('#new-task-input').waitFor();
        expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme === 'dark' ? 'dark' : 'light');
        await openChat();
        const table = answer().locator('.md-table');
        const block = answer().locator('.md-code');
        const card = answer().getByTestId('action-card');
        await expect.poll(() => card.getAttribute('data-status')).toBe('done');
        // the table at the top of the list (as far as the list scrolls), the code and the card below it
        await table.evaluate((el) => el.scrollIntoView({ block: 'start' }));
        const list = (await page.getByTestId('chat-list').boundingBox())!;
        const shown = async (part: typeof table) => {
          const box = (await part.boundingBox())!;
          expect(box.x).toBeGreaterThanOrEqual(list.x);
          expect(box.x + box.width).toBeLessThanOrEqual(list.x + list.width);
          expect(box.y).toBeGreaterThanOrEqual(list.y - 1);
          expect(box.y + box.height).toBeLessThanOrEqual(list.y + list.height + 1);
        };
        await shown(table);
        await shown(block);
        // the narrow window has room below the code for the card's head only
        await shown(size.width < 1000 ? card.locator('.action-head') : card);
        expect(await card.locator('.action-status').textContent()).toBe('已执行');
        const panel = (await page.getByTestId('chat-panel').boundingBox())!;
        expect(panel.x + panel.width).toBeLessThanOrEqual(size.width);
        if (size.width < 1000) expect(panel.width).toBe(size.width); // the whole window on a narrow one
        const width = await pageWidth();
        expect(width.scroll).toBeLessThanOrEqual(width.inner);
        await keepScreenshot(page, `chat-rendering-${theme === 'dark' ? 'dark' : 'light'}`, SCREENSHOTS);
      }
    }
    await api('update_settings', { theme: 'classic' });
    expect(pageErrors).toEqual([]);
  });
});
