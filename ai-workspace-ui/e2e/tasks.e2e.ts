// The daily loop of the task list against the real program: quick add with a
// date, the date views, undo instead of confirmation, the keyboard, compact
// rows and notices that keep clear of the list, with pictures of the list and
// of the 今天 view in light, dark and the smallest window.
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { keepScreenshot, openBrowser, openSignedIn, type Browser } from './browser';
import { hostAvailable, startHost, type Host } from './host';

const available = hostAvailable();

interface StoredTodo {
  _id: string;
  title: string;
  order: number;
  done: boolean;
  remind_at: string;
}

describe.skipIf(!available)('the to-do loop with the program', () => {
  let host: Host;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];

  const stored = () =>
    page.evaluate(async () => {
      const api = (window as unknown as { quillmoor: { api: { get_state(): Promise<{ todos: StoredTodo[] }> } } }).quillmoor.api;
      return (await api.get_state()).todos;
    });
  const titles = () => page.locator('.task-title').allTextContents();
  const row = (title: string) => page.locator('.task-item', { hasText: title });
  const focusedTitle = () => page.evaluate(() => document.activeElement?.closest('.task-item')?.querySelector('.task-title')?.textContent ?? null);
  const view = (label: string) => page.getByRole('tab', { name: label, exact: true }).click();
  const quickAdd = async (text: string, title: string) => {
    await page.locator('#new-task-input').fill(text);
    await page.locator('#new-task-input').press('Enter');
    await row(title).waitFor();
  };
  const settle = () => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));

  beforeAll(async () => {
    host = await startHost();
    browser = await openBrowser({ width: 1280, height: 800 });
    page = browser.page;
    await openSignedIn(page, host.url, pageErrors);
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  it('reads a date, tags and priority from the title and shows when a task is due', async () => {
    const twoDaysAgo = await page.evaluate(() => {
      const at = new Date();
      at.setDate(at.getDate() - 2);
      return `${at.toLocaleDateString('sv-SE')} 08:00`;
    });
    await page.locator('#new-task-input').fill('写周报 #周报 !高 明天 9点');
    await expect.poll(() => page.getByTestId('quick-preview').textContent()).toBe('将添加“写周报”高#周报 明天 09:00');
    await page.locator('#new-task-input').press('Enter');
    await row('写周报').waitFor();
    await quickAdd(`交报销单 ${twoDaysAgo}`, '交报销单');
    await quickAdd('整理桌面', '整理桌面');
    await quickAdd('今晚复盘 今天 23:59', '今晚复盘');

    const todos = await stored();
    const report = todos.find((t) => t.title === '写周报')!;
    expect(report.remind_at).toMatch(/^\d{4}-\d{2}-\d{2} 09:00$/);
    expect(await row('写周报').locator('.chip').allTextContents()).toEqual(['高', ' 明天 09:00', '#周报']);
    const overdue = row('交报销单').locator('.chip-due');
    expect(await overdue.textContent()).toBe(' 已逾期 2 天');
    expect(await overdue.evaluate((el) => el.classList.contains('overdue'))).toBe(true);

    // A one-line task fits in 44 px in the compact list.
    expect((await row('整理桌面').boundingBox())!.height).toBeLessThanOrEqual(44);

    await view('今天');
    await expect.poll(titles).toEqual(['今晚复盘']);
    await view('已逾期');
    await expect.poll(titles).toEqual(['交报销单']);
    await view('计划');
    await expect.poll(titles).toEqual(['写周报', '今晚复盘']);
    await view('全部');
    await expect.poll(titles).toEqual(['写周报', '交报销单', '整理桌面', '今晚复盘']);
  });

  it('deletes at once and undo puts the task back with its id and place', async () => {
    const before = await stored();
    await row('交报销单').getByRole('button', { name: '删除' }).click();
    await expect.poll(titles).toEqual(['写周报', '整理桌面', '今晚复盘']);
    const offer = page.locator('.notice', { hasText: '已删除' });
    expect(await offer.textContent()).toContain('已删除 · 撤销');
    await offer.getByRole('button', { name: '撤销' }).click();
    await expect.poll(titles).toEqual(['写周报', '交报销单', '整理桌面', '今晚复盘']);
    expect(await stored()).toEqual(before);
  });

  it('moves through the list with the keyboard: ↑/↓, Space, Delete, Ctrl+Z, Tab', async () => {
    const before = await stored();
    await row('写周报').focus();
    await page.keyboard.press('ArrowDown');
    expect(await focusedTitle()).toBe('交报销单');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    expect(await focusedTitle()).toBe('交报销单');

    await page.keyboard.press('Space');
    await expect.poll(async () => (await stored()).find((t) => t.title === '交报销单')?.done).toBe(true);
    expect(await focusedTitle()).toBe('交报销单');
    await page.keyboard.press('Control+z');
    await expect.poll(async () => (await stored()).find((t) => t.title === '交报销单')?.done).toBe(false);
    // The keyboard stays on the row, and the undone change offers no undo any more.
    await expect.poll(focusedTitle).toBe('交报销单');
    expect(await page.locator('.notice', { hasText: '已完成' }).count()).toBe(0);

    await row('整理桌面').focus();
    await page.keyboard.press('Delete');
    await expect.poll(titles).toEqual(['写周报', '交报销单', '今晚复盘']);
    expect(await focusedTitle()).toBe('今晚复盘');
    await page.keyboard.press('Control+z');
    await expect.poll(titles).toEqual(['写周报', '交报销单', '整理桌面', '今晚复盘']);
    expect(await stored()).toEqual(before);

    // Enter edits; an emptied title is refused in the editor and nothing is saved.
    await row('交报销单').focus();
    await page.keyboard.press('Enter');
    const title = page.getByRole('dialog').locator('input[name=title]');
    expect(await page.getByRole('dialog').locator('.char-count').textContent()).toBe('4/500');
    await title.fill('  ');
    await page.getByRole('dialog').getByRole('button', { name: '保存' }).click();
    await expect.poll(() => page.getByRole('dialog').locator('.field-error').textContent()).toBe('任务内容不能为空');
    await page.getByRole('dialog').getByRole('button', { name: '取消' }).click();
    await expect.poll(focusedTitle).toBe('交报销单');
    expect(await stored()).toEqual(before);

    // Tab leaves the list from the row instead of stopping at its buttons.
    await row('整理桌面').focus();
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => !!document.activeElement?.closest('.task-list'))).toBe(false);
    expect(pageErrors).toEqual([]);
  });

  it('keeps notices clear of the list in the smallest window, and pictures the list', async () => {
    await keepScreenshot(page, 'tasks-loop');
    await view('今天');
    await keepScreenshot(page, 'tasks-today');
    await view('全部');

    await page.setViewportSize({ width: 760, height: 560 });
    await page.locator('#new-task-input').fill('   ');
    await page.locator('#new-task-input').press('Enter');
    await row('写周报').locator('.task-check').click();
    await row('整理桌面').locator('.task-check').click();
    await expect.poll(() => page.locator('.notice').count()).toBeGreaterThanOrEqual(2);
    const overlaps = await page.evaluate(() => {
      const boxes = (selector: string) => [...document.querySelectorAll(selector)].map((el) => el.getBoundingClientRect());
      const meet = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      const notices = boxes('.notice');
      return boxes('.task-item .task-check, .task-item .row-actions, .filter-bar > *').filter((control) => notices.some((n) => meet(n, control))).length;
    });
    expect(overlaps).toBe(0);
    await keepScreenshot(page, 'tasks-loop');
    await view('今天');
    await keepScreenshot(page, 'tasks-today');

    await page.setViewportSize({ width: 1280, height: 800 });
    await page.locator('.sidebar').getByRole('button', { name: '设置与数据', exact: true }).click();
    await page.getByRole('radio', { name: '深色' }).click();
    await page.locator('.sidebar').getByRole('button', { name: '任务', exact: true }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    await settle();
    await keepScreenshot(page, 'tasks-today-dark');
    await view('全部');
    await settle();
    await keepScreenshot(page, 'tasks-loop-dark');
  });

  it('shows what another writer put into the notebook file, and says where a conflict left the other version', async () => {
    const file = join(host.dataDir, 'data', 'notes.json');
    // Written as a sync tool writes: a whole new file renamed over the old one.
    const writeOutside = (change: (notebook: { todos: Record<string, unknown>[] }) => void, from = readFileSync(file, 'utf8')) => {
      const notebook = JSON.parse(from) as { todos: Record<string, unknown>[] };
      change(notebook);
      writeFileSync(`${file}.sync-tmp`, JSON.stringify(notebook, null, 2));
      renameSync(`${file}.sync-tmp`, file);
    };
    writeOutside((notebook) => {
      notebook.todos.push({ _id: 'from-another-computer', id: 'from-another-computer', text: '别处同步来的任务', title: '别处同步来的任务' });
    });
    await row('别处同步来的任务').waitFor({ timeout: 10_000 });

    // Both sides rename the same task, the other writer from the version before.
    const older = readFileSync(file, 'utf8');
    const id = (await stored()).find((t) => t.title === '整理桌面')!._id;
    await page.evaluate(
      (todoId) => (window as unknown as { quillmoor: { api: { update_todo(id: string, patch: object): Promise<unknown> } } }).quillmoor.api.update_todo(todoId, { title: '这里的名字', text: '这里的名字' }),
      id,
    );
    writeOutside((notebook) => {
      const todo = notebook.todos.find((t) => t._id === id)!;
      todo.title = todo.text = '别处的名字';
    }, older);
    const notice = page.locator('.notice', { hasText: '冲突' });
    await notice.waitFor({ timeout: 10_000 });
    expect(await notice.textContent()).toMatch(/conflict_\d{8}_\d{6}_(here|there)\.json/);
    // One name wins, the same whichever side merges.
    await expect.poll(async () => (await titles()).filter((t) => t === '这里的名字' || t === '别处的名字').length).toBe(1);
    expect(await titles()).not.toContain('整理桌面');
    expect(pageErrors).toEqual([]);
  });

  it("shows an agent's change at once with a notice that undoes it", async () => {
    // What `quillmoor mcp` forwards to the program for an agent.
    await page.evaluate(() =>
      (window as unknown as { quillmoor: { api: { mcp_call_tool(name: string, args: object): Promise<unknown> } } }).quillmoor.api.mcp_call_tool('add_task', {
        text: '代理加的任务',
      }),
    );
    await row('代理加的任务').waitFor({ timeout: 10_000 });
    const notice = page.locator('.notice', { hasText: '外部工具：已添加任务“代理加的任务”' });
    await notice.getByRole('button', { name: '撤销' }).click();
    await expect.poll(async () => (await stored()).some((t) => t.title === '代理加的任务')).toBe(false);
    await expect.poll(titles).not.toContain('代理加的任务');
    expect(pageErrors).toEqual([]);
  });

  it('reads a date first, a repeat, and asks before a time of today already gone', async () => {
    await page.locator('#new-task-input').fill('明天下午3点 写月报 #工作 !高');
    await expect.poll(() => page.getByTestId('quick-preview').textContent()).toBe('将添加“写月报”高#工作 明天 15:00');
    await page.locator('#new-task-input').press('Enter');
    await row('写月报').waitFor();

    await page.locator('#new-task-input').fill('每周一 10点 例会');
    await expect.poll(() => page.getByTestId('quick-preview').textContent()).toBe('将添加“例会” 每周一 10:00 提醒');
    await page.locator('#new-task-input').press('Enter');
    await row('例会').waitFor();

    // A repeat the notebook's four cannot say is kept as a rule beside it.
    await page.locator('#new-task-input').fill('跑步 每周一三五 19点');
    await expect.poll(() => page.getByTestId('quick-preview').textContent()).toBe('将添加“跑步” 每周一三五 19:00 提醒');
    await page.locator('#new-task-input').press('Enter');
    await row('跑步').getByText('每周一三五').waitFor();

    await page.locator('#new-task-input').fill('晨会纪要 今天 0点');
    await page.locator('#new-task-input').press('Enter');
    await page.getByRole('dialog').getByText('时间已过，改为明天？').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: '改为明天' }).click();
    await row('晨会纪要').waitFor();

    const todos = (await stored()) as (StoredTodo & { repeat: string; repeat_rule?: string; priority: string })[];
    const tomorrow = await page.evaluate(() => {
      const at = new Date();
      at.setDate(at.getDate() + 1);
      return at.toLocaleDateString('sv-SE');
    });
    const monthly = todos.find((t) => t.title === '写月报')!;
    expect([monthly.remind_at, monthly.priority]).toEqual([`${tomorrow} 15:00`, '高']);
    const weekly = todos.find((t) => t.title === '例会')!;
    expect(weekly.repeat).toBe('weekly');
    expect(new Date(weekly.remind_at.replace(' ', 'T')).getDay()).toBe(1);
    const running = todos.find((t) => t.title === '跑步')!;
    expect([running.repeat, running.repeat_rule]).toEqual(['weekly', 'FREQ=WEEKLY;BYDAY=MO,WE,FR']);
    expect([1, 3, 5]).toContain(new Date(running.remind_at.replace(' ', 'T')).getDay());
    expect(todos.find((t) => t.title === '晨会纪要')!.remind_at).toBe(`${tomorrow} 00:00`);
    expect(pageErrors).toEqual([]);
  });

  it('acts on a reminder from its banner: 完成, or 稍后提醒 by ten minutes', async () => {
    // Due a minute or two from now (a stored time has whole minutes, so never sooner than a
    // minute: it must not pass before the page has loaded); the page's clock is then moved on.
    const soon = await page.evaluate(() => {
      const at = new Date(Date.now() + 120_000);
      return `${at.toLocaleDateString('sv-SE')} ${at.toTimeString().slice(0, 5)}`;
    });
    for (const text of ['到点的任务', '到点就做完', '通知里完成']) {
      await page.evaluate(
        ([title, at]) =>
          (window as unknown as { quillmoor: { api: { add_todo(payload: object): Promise<unknown> } } }).quillmoor.api.add_todo({ text: title, remind_at: at }),
        [text, soon],
      );
    }
    await page.clock.install();
    await page.reload();
    // The list drawn, its reminders are scheduled: only then does the time come.
    await row('通知里完成').waitFor();
    await page.clock.fastForward('03:00');
    const banner = (title: string) => page.getByTestId('reminder-banner').filter({ hasText: title });
    await banner('到点的任务').waitFor();
    expect(await banner('到点的任务').locator('small').textContent()).toMatch(/^提醒 · 今天 \d{2}:\d{2}$/);
    await banner('到点的任务').getByText('稍后提醒').click();
    await banner('到点的任务').getByRole('menuitem', { name: '10 分钟' }).click();
    await expect.poll(() => banner('到点的任务').count()).toBe(0);
    const later = (await stored()).find((t) => t.title === '到点的任务')!.remind_at;
    const minutes = await page.evaluate((at) => (new Date(at.replace(' ', 'T')).getTime() - Date.now()) / 60_000, later);
    expect(minutes).toBeGreaterThan(8);
    expect(minutes).toBeLessThanOrEqual(10);

    await banner('到点就做完').getByRole('button', { name: '完成' }).click();
    await expect.poll(async () => (await stored()).find((t) => t.title === '到点就做完')?.done).toBe(true);

    // The desktop notification's 完成, as the window hands it to the page.
    const id = (await stored()).find((t) => t.title === '通知里完成')!._id;
    await page.evaluate((todoId) => window.dispatchEvent(new CustomEvent('quillmoor-reminder', { detail: { action: 'complete', id: todoId } })), id);
    await expect.poll(async () => (await stored()).find((t) => t.title === '通知里完成')?.done).toBe(true);
    await expect.poll(() => banner('通知里完成').count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });
});
