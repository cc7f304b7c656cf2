// A big notebook against the real program: six thousand tasks with tags and
// reminders, thousands of work records and projects. The task list draws only
// the rows in view, scrolls to its last row and back; the keyboard, an undo
// and a new task reach rows that were not drawn yet. The other long lists
// (records, projects, the daily and weekly reports) draw only theirs too.
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { callProgram, openBrowser, openSignedIn, type Browser } from './browser';
import { hostAvailable, startHost, type Host } from './host';

const available = hostAvailable();

const TASKS = 6000;
const RECORDS = 3000;
const PROJECTS = 3000;
/** What "only the rows in view" means in an 800 px window: far fewer than the list holds. */
const MOST_ROWS_DRAWN = 80;

const pad = (n: number, width = 2) => String(n).padStart(width, '0');
const stamp = (at: Date) => `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
const title = (i: number) => `大任务 ${pad(i, 4)}`;

/** The notebook's lists, in the shapes the program stores; every third task done, every other one reminded. */
function bigLists(now: Date) {
  const day = (offset: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset, 9 + (offset % 8), 30);
  const todos = Array.from({ length: TASKS }, (_, i) => ({
    _id: `big-${i}`,
    id: `big-${i}`,
    text: title(i),
    title: title(i),
    note: i % 5 === 0 ? '需要和客户确认接口文档，再安排评审和上线排期' : '',
    priority: ['高', '中', '低'][i % 3],
    tags: ['工作', `组${i % 12}`],
    done: i % 3 === 2,
    remind_at: i % 2 === 0 ? stamp(day((i % 40) - 20)) : '',
    reminded: true,
    repeat: 'none',
    pinned: false,
    project_id: `project-${i % PROJECTS}`,
    order: i,
    created_at: '2026-01-02 09:00:00',
  }));
  const records = Array.from({ length: RECORDS }, (_, i) => ({
    id: `record-${i}`,
    content: `周会纪要 ${i}：评审需求，排期上线，沟通客户`,
    category: '会议',
    tags: ['周会'],
    project_id: `project-${i % PROJECTS}`,
    created_at: `${stamp(day(-(i % 30)))}:00`,
  }));
  const projects = Array.from({ length: PROJECTS }, (_, i) => ({
    id: `project-${i}`,
    name: `项目 ${pad(i, 4)}`,
    description: '设计评审上线复盘',
    goal: '',
    deadline: '',
    status: i % 2 === 0 ? '进行中' : '规划中',
    progress: 50,
    tasks: [
      { id: `project-${i}-a`, title: '写接口文档', done: true },
      { id: `project-${i}-b`, title: '安排评审', done: false },
    ],
  }));
  return { todos, records, projects };
}

describe.skipIf(!available)('a big notebook in the page', () => {
  let host: Host;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];
  let shownFirst = '';
  let shownLast = '';
  let openTasks = 0;

  const rows = () => page.locator('.task-item');
  const row = (text: string) => page.locator('.task-item', { hasText: text });
  const focusedTitle = () => page.evaluate(() => document.activeElement?.closest('.task-item')?.querySelector('.task-title')?.textContent ?? null);
  const drawnTitles = () => page.locator('.task-title').allTextContents();
  const focusedPlace = () => page.evaluate(() => document.activeElement?.getAttribute('aria-posinset') ?? null);
  /** Whether the element is inside the part of its scrolling box in view. */
  const shown = (element: Locator, scroller = '.main') =>
    element
      .first()
      .evaluate((el, box) => {
        const at = el.getBoundingClientRect();
        const view = document.querySelector(box)!.getBoundingClientRect();
        return at.top >= view.top && at.bottom <= view.bottom;
      }, scroller)
      .catch(() => false);
  const inView = (text: string) => shown(row(text));
  const scrollTo = (where: 'top' | 'bottom', scroller = '.main') =>
    page.locator(scroller).evaluate((box, to) => box.scrollTo({ top: to === 'top' ? 0 : box.scrollHeight, behavior: 'instant' }), where);

  beforeAll(async () => {
    host = await startHost();
    browser = await openBrowser({ width: 1280, height: 800 });
    page = browser.page;
    await openSignedIn(page, host.url, pageErrors);

    // Written into the notebook file while the page is away, then read by the program at its next start.
    await page.goto('about:blank');
    const file = join(host.dataDir, 'data', 'notes.json');
    const notebook = JSON.parse(readFileSync(file, 'utf8')) as Record<string, unknown>;
    const { todos, records, projects } = bigLists(new Date());
    Object.assign(notebook, { todos, work_records: records, projects });
    writeFileSync(`${file}.big-tmp`, JSON.stringify(notebook));
    renameSync(`${file}.big-tmp`, file);
    await host.restart();
    await page.goto(host.url);
    await page.locator('#new-task-input, h1:has-text("欢迎回来")').first().waitFor({ timeout: 60_000 });
    if (await page.getByRole('heading', { name: '欢迎回来' }).isVisible()) {
      await page.getByLabel('邮箱').fill('lin@example.com');
      await page.getByLabel('密码').fill('correct horse 8');
      await page.getByRole('button', { name: '登录' }).click();
    }
    await page.locator('.task-item').first().waitFor({ timeout: 60_000 });

    // Open tasks in their order, then the done ones.
    const order = todos.filter((t) => !t.done).concat(todos.filter((t) => t.done));
    shownFirst = order[0].title;
    shownLast = order[order.length - 1].title;
    openTasks = todos.filter((t) => !t.done).length;
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  it('draws only the rows in view, each telling its place among all', async () => {
    const count = await rows().count();
    expect(count).toBeGreaterThan(5);
    expect(count).toBeLessThanOrEqual(MOST_ROWS_DRAWN);
    expect(await row(shownFirst).getAttribute('aria-setsize')).toBe(String(TASKS));
    expect(await row(shownFirst).getAttribute('aria-posinset')).toBe('1');
    expect(await drawnTitles()).not.toContain(shownLast);
    expect(pageErrors).toEqual([]);
  });

  it('scrolls to the last task and back to the first', async () => {
    await scrollTo('bottom');
    await expect.poll(() => inView(shownLast)).toBe(true);
    expect(await row(shownLast).getAttribute('aria-posinset')).toBe(String(TASKS));
    expect(await rows().count()).toBeLessThanOrEqual(MOST_ROWS_DRAWN);

    await scrollTo('top');
    await expect.poll(() => inView(shownFirst)).toBe(true);
    expect(await rows().count()).toBeLessThanOrEqual(MOST_ROWS_DRAWN);
    expect(pageErrors).toEqual([]);
  });

  it('moves the keyboard to rows not drawn yet: End, ↑, Home, and ↓ past the drawn rows', async () => {
    await row(shownFirst).focus();
    await page.keyboard.press('End');
    await expect.poll(focusedTitle).toBe(shownLast);
    expect(await inView(shownLast)).toBe(true);
    await page.keyboard.press('ArrowUp');
    await expect.poll(focusedPlace).toBe(String(TASKS - 1));

    await page.keyboard.press('Home');
    await expect.poll(focusedTitle).toBe(shownFirst);
    const drawnAtTop = (await rows().count());
    for (let place = 2; place <= drawnAtTop + 5; place++) {
      await page.keyboard.press('ArrowDown');
      await expect.poll(focusedPlace).toBe(String(place));
    }
    expect(pageErrors).toEqual([]);
  });

  it('puts the keyboard back on a row undone far out of view', async () => {
    await page.keyboard.press('End');
    await expect.poll(focusedTitle).toBe(shownLast);
    await page.keyboard.press('Delete');
    await expect.poll(() => row(shownLast).count()).toBe(0);
    await page.keyboard.press('Home');
    await expect.poll(focusedTitle).toBe(shownFirst);
    expect(await drawnTitles()).not.toContain(shownLast);

    await page.keyboard.press('Control+z');
    await expect.poll(focusedTitle).toBe(shownLast);
    expect(await inView(shownLast)).toBe(true);
    expect(pageErrors).toEqual([]);
  });

  it('scrolls to a new task, added last of the open ones, from the top of the list', async () => {
    await scrollTo('top');
    await page.locator('#new-task-input').fill('刚加的任务');
    await page.locator('#new-task-input').press('Enter');
    await expect.poll(() => inView('刚加的任务'), { timeout: 30_000 }).toBe(true);
    expect(await row('刚加的任务').getAttribute('aria-posinset')).toBe(String(openTasks + 1));
    expect(await rows().count()).toBeLessThanOrEqual(MOST_ROWS_DRAWN);
    expect(pageErrors).toEqual([]);
  });

  it.each([
    // the oldest day comes last, and in it the first record written
    ['工作记录', '.record-item', '.main', () => '周会纪要 29：'],
    ['项目', '.project-card', '.main', () => `项目 ${pad(PROJECTS - 1, 4)}`],
    ['日报', '.report-line', '[data-testid=report-text]', async () => (await callProgram<string>(page, 'generate_daily_report')).split('\n').at(-1)!],
    ['周报', '[data-testid=range-project-list] li', '.main', () => `项目 ${pad(PROJECTS - 1, 4)}`],
  ])('draws only the rows in view on %s, down to the last', async (screen, rowSelector, scroller, lastText) => {
    await page.locator('.sidebar').getByRole('button', { name: screen, exact: true }).click();
    await page.locator(rowSelector).first().waitFor();
    expect(await page.locator(rowSelector).count()).toBeLessThanOrEqual(MOST_ROWS_DRAWN);
    await scrollTo('bottom', scroller);
    const last = page.locator(rowSelector, { hasText: await lastText() });
    await expect.poll(() => shown(last, scroller)).toBe(true);
    expect(await page.locator(rowSelector).count()).toBeLessThanOrEqual(MOST_ROWS_DRAWN);
    expect(pageErrors).toEqual([]);
  });
});
