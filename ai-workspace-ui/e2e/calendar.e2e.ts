// The calendar against the real program: tasks on the days of their
// reminders with each day's focus and records, a drag and Alt+arrow keys that
// move a task by exactly so many days at the same time of day, and pictures of
// the month in light and dark, in the largest and the smallest window.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { callProgram, keepScreenshot, openBrowser, openSignedIn, type Browser } from './browser';
import { hostAvailable, startHost, type Host } from './host';

const available = hostAvailable();

interface StoredTodo {
  _id: string;
  title: string;
  remind_at: string;
}

interface StoredState {
  todos: StoredTodo[];
  focus_sessions: { started_at: string; minutes: number }[];
  work_records: { created_at: string }[];
}

/** Whole days between two "YYYY-MM-DD" days, read as UTC so no clock change counts. */
const dayDistance = (from: string, to: string) => (Date.parse(to) - Date.parse(from)) / 86_400_000;

describe.skipIf(!available)('the calendar with the program', () => {
  let host: Host;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];

  const api = <T>(name: string, ...args: unknown[]) => callProgram<T>(page, name, ...args);
  const stored = async (title: string) => (await api<StoredState>('get_state')).todos.find((t) => t.title === title)!;
  const cell = (day: string) => page.locator(`[role=gridcell][data-day="${day}"]`);
  const chip = (title: string) => page.locator('.cal-chip', { hasText: title });
  const shownDays = () => page.getByRole('gridcell').evaluateAll((cells) => cells.map((c) => (c as HTMLElement).dataset.day!));
  /** The local day `days` days from today, as the page counts it. */
  const dayFromToday = (days: number) =>
    page.evaluate((n) => {
      const now = new Date();
      return new Date(now.getFullYear(), now.getMonth(), now.getDate() + n).toLocaleDateString('sv-SE');
    }, days);
  const openCalendar = async () => {
    await page.locator('.sidebar').getByRole('button', { name: '日历', exact: true }).click();
    await page.getByRole('grid').waitFor();
  };
  const focused = () =>
    page.evaluate(() => {
      const at = document.activeElement as HTMLElement | null;
      return { task: at?.dataset.task ?? '', day: (at?.closest('[data-day]') as HTMLElement | null)?.dataset.day ?? '' };
    });

  let today = '';
  let other = '';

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

  it('shows dated tasks on their days, done ones struck through, with each day’s focus and records', async () => {
    await openCalendar();
    today = await dayFromToday(0);
    const days = await shownDays();
    expect(days).toContain(today);
    // Another day of the month shown, three days away.
    const at = days.indexOf(today);
    other = days[at + 3 < days.length ? at + 3 : at - 3];

    // Given as reminded already: a reminder that comes due would cover the page with its banner.
    await api('add_todo', { text: '写周报', remind_at: `${today} 09:30`, reminded: true });
    await api('add_todo', { text: '交报销单', remind_at: `${other} 14:05`, priority: '高', reminded: true });
    await api('add_todo', { text: '晨会', remind_at: `${today} 08:00`, reminded: true });
    await api('add_todo', { text: '准备周会', remind_at: `${await dayFromToday(1)} 10:15` });
    await api('add_todo', { text: '没有日期的事' });
    await api('update_todo', (await stored('晨会'))._id, { done: true });
    await api('add_work_record', { content: '修好了登录页' });
    // One minute: a longer session begun before midnight could fall on a day outside the grid.
    await api('complete_focus_session', 1, '写周报');
    await page.reload();
    await openCalendar();

    expect(await cell(today).locator('.cal-title').allTextContents()).toEqual(['晨会', '写周报']);
    expect(await cell(other).locator('.cal-title').allTextContents()).toEqual(['交报销单']);
    expect(await chip('晨会').locator('.cal-title').evaluate((el) => getComputedStyle(el).textDecorationLine)).toBe('line-through');
    expect(await chip('写周报').locator('.cal-title').evaluate((el) => getComputedStyle(el).textDecorationLine)).toBe('none');
    expect(await page.getByRole('button', { name: '写周报 09:30' }).count()).toBe(1);
    expect(await page.getByRole('button', { name: '晨会 08:00，已完成' }).count()).toBe(1);

    // Today is marked; each day tells its tasks, focus minutes and records.
    expect(await cell(today).getAttribute('aria-current')).toBe('date');
    expect(await page.locator('[aria-current=date]').count()).toBe(1);
    expect(await cell(today).getAttribute('aria-label')).toMatch(/^\d+月\d+日 星期[一二三四五六日]，今天，2 个任务/);
    const state = await api<StoredState>('get_state');
    const focusDay = state.focus_sessions[0].started_at.slice(0, 10);
    const recordDay = state.work_records[0].created_at.slice(0, 10);
    expect(await cell(focusDay).getAttribute('aria-label')).toContain('专注 1 分钟');
    expect(await cell(recordDay).getAttribute('aria-label')).toContain('1 条工作记录');
    expect(await page.getByRole('columnheader').allTextContents()).toEqual(['一', '二', '三', '四', '五', '六', '日']);

    // Tasks without a day are counted, and the count leads to the task list.
    await page.getByRole('button', { name: '未安排日期 1 个' }).click();
    await page.locator('.task-item', { hasText: '没有日期的事' }).waitFor();
    await openCalendar();
    expect(pageErrors).toEqual([]);
  });

  it('moves a dragged task to the day it is dropped on, at the same time, and undoes it', async () => {
    const days = await shownDays();
    const from = days.indexOf(other);
    const target = days[from >= 8 ? from - 8 : from + 8];
    const before = (await stored('交报销单')).remind_at;

    await chip('交报销单').dragTo(cell(target));
    await expect.poll(async () => (await stored('交报销单')).remind_at).not.toBe(before);
    const after = (await stored('交报销单')).remind_at;
    expect(dayDistance(before.slice(0, 10), after.slice(0, 10))).toBe(days.indexOf(target) - from);
    expect(after).toBe(`${target} 14:05`);
    await cell(target).locator('.cal-chip', { hasText: '交报销单' }).waitFor();
    expect(await cell(other).locator('.cal-chip').count()).toBe(0);

    await page.locator('.notice', { hasText: '已改到' }).getByRole('button', { name: '撤销' }).click();
    await expect.poll(async () => (await stored('交报销单')).remind_at).toBe(before);
    await cell(other).locator('.cal-chip', { hasText: '交报销单' }).waitFor();
  });

  it('moves the focused task with Alt+arrows, keeping it focused into another week, and opens it with Enter', async () => {
    const { _id: id, remind_at: start } = await stored('准备周会');
    const toToday = () => page.getByRole('button', { name: '今天', exact: true }).click();
    await page.getByRole('tab', { name: '周' }).click();
    await toToday();
    if (!(await shownDays()).includes(await dayFromToday(1))) await page.getByRole('button', { name: '下一周' }).click();
    await chip('准备周会').focus();
    // Days from today after each key; the moves stay ahead of now, so no reminder comes due.
    for (const [key, offset] of [
      ['Alt+ArrowRight', 2],
      ['Alt+ArrowDown', 9],
      ['Alt+ArrowUp', 2],
      ['Alt+ArrowLeft', 1],
    ] as const) {
      await page.keyboard.press(key);
      const day = await dayFromToday(offset);
      await expect.poll(async () => (await stored('准备周会')).remind_at, { message: key }).toBe(`${day} 10:15`);
      await expect.poll(focused, { message: key }).toEqual({ task: id, day });
    }
    expect((await stored('准备周会')).remind_at).toBe(start);
    // Ctrl+Z takes a move back, as in the task list.
    await page.keyboard.press('Alt+ArrowRight');
    await expect.poll(async () => (await stored('准备周会')).remind_at).toBe(`${await dayFromToday(2)} 10:15`);
    await page.keyboard.press('Control+z');
    await expect.poll(async () => (await stored('准备周会')).remind_at).toBe(start);

    // The arrow keys go from day to day, a week down into the next one.
    await toToday();
    await cell(today).focus();
    await page.keyboard.press('ArrowDown');
    await expect.poll(focused).toEqual({ task: '', day: await dayFromToday(7) });
    await page.keyboard.press('ArrowLeft');
    await expect.poll(focused).toEqual({ task: '', day: await dayFromToday(6) });

    await toToday();
    await chip('写周报').focus();
    await page.keyboard.press('Enter');
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.closest('.task-item')?.querySelector('.task-title')?.textContent ?? ''))
      .toBe('写周报');
    expect(pageErrors).toEqual([]);
  });

  it('switches to the week and back', async () => {
    await openCalendar();
    await page.getByRole('tab', { name: '周' }).click();
    const week = await shownDays();
    // Monday to Sunday around today.
    expect([week.length, new Date(week[0]).getUTCDay(), week.includes(today)]).toEqual([7, 1, true]);
    expect(await cell(today).locator('.cal-title').allTextContents()).toEqual(['晨会', '写周报']);
    await keepScreenshot(page, 'calendar-week');
    await page.getByRole('button', { name: '下一周' }).click();
    await expect.poll(async () => dayDistance(week[0], (await shownDays())[0])).toBe(7);
    await page.getByRole('tab', { name: '月' }).click();
    await page.getByRole('button', { name: '今天', exact: true }).click();
    expect(await shownDays()).toContain(today);
  });

  it('fits the month into the largest and the smallest window, light and dark, a crowded day counting the rest', async () => {
    const todays = ['晨会', '写周报', '周报初稿', '约牙医', '买咖啡豆'];
    for (const [i, text] of todays.slice(2).entries()) await api('add_todo', { text, remind_at: `${today} 18:${i}0`, reminded: true });

    for (const [theme, drawn] of [
      ['classic', 'light'],
      ['dark', 'dark'],
    ]) {
      await api('update_settings', { theme });
      for (const size of [
        { width: 1280, height: 800 },
        { width: 760, height: 560 },
      ]) {
        await page.setViewportSize(size);
        await page.reload();
        await openCalendar();
        await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(drawn);
        // Nothing runs off the side, the whole month is in view, and no task spills out of its day.
        const fit = await page.evaluate(() => {
          const main = document.querySelector('.main')!;
          const grid = document.querySelector('[role=grid]')!.getBoundingClientRect();
          const spilled = [...document.querySelectorAll('[role=gridcell]')].filter((cell) => {
            const box = cell.getBoundingClientRect();
            return [...cell.querySelectorAll('.cal-chip, .cal-more')].some((chip) => chip.getBoundingClientRect().bottom > box.bottom);
          });
          return { sideways: main.scrollWidth - main.clientWidth, right: grid.right <= innerWidth, bottom: grid.bottom <= innerHeight, spilled: spilled.length };
        });
        expect(fit).toEqual({ sideways: 0, right: true, bottom: true, spilled: 0 });
        // As many tasks as there is room for, then how many more.
        const shown = await cell(today).locator('.cal-title').allTextContents();
        expect(shown.length).toBeGreaterThan(0);
        expect([...shown, await cell(today).locator('.cal-more').textContent()]).toEqual([...todays.slice(0, shown.length), `+${todays.length - shown.length}`]);
        await keepScreenshot(page, theme === 'dark' ? 'calendar-month-dark' : 'calendar-month');
      }
    }

    // The count opens the week, where the day shows all its tasks.
    await cell(today).locator('.cal-more').click();
    expect(await page.getByRole('tab', { name: '周' }).getAttribute('aria-selected')).toBe('true');
    expect(await cell(today).locator('.cal-title').allTextContents()).toEqual(todays);
    // ↑/↓ go through the day's tasks, Esc back to the day.
    await chip('晨会').focus();
    await page.keyboard.press('ArrowDown');
    await expect.poll(focused).toEqual({ task: (await stored('写周报'))._id, day: today });
    await page.keyboard.press('Escape');
    await expect.poll(focused).toEqual({ task: '', day: today });
    await api('update_settings', { theme: 'classic' });
    expect(pageErrors).toEqual([]);
  });
});
