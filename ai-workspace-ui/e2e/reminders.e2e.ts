// Reminders, the focus chart, the system theme and the end of the program,
// against the real program: a reminder fires once at its time (the page's
// clock driven by the test, its Notification API stubbed), one missed while
// the page was closed is listed once at start, and a closed program covers
// the page.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createAccount, keepScreenshot, openBrowser, type Browser } from './browser';
import { hostAvailable, startHost, type Host } from './host';

const available = hostAvailable();

declare global {
  interface Window {
    shownNotifications?: { title: string; body: string }[];
  }
}

describe.skipIf(!available)('reminders and focus with the program', () => {
  let host: Host;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];

  const storedTodo = (title: string) => {
    const notes = JSON.parse(readFileSync(join(host.dataDir, 'data', 'notes.json'), 'utf8'));
    return (notes.todos as { title: string; reminded: boolean; remind_at: string }[]).find((t) => t.title === title);
  };
  /** Adds a task through the bridge, its reminder `minutes` from the page's now, rounded up to a whole minute. */
  const addWithReminder = (title: string, minutes: number) =>
    page.evaluate(
      async ([text, ahead]) => {
        const at = new Date(Date.now() + ahead * 60_000);
        if (ahead > 0) at.setSeconds(60, 0);
        const pad = (n: number) => String(n).padStart(2, '0');
        const remind_at = `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
        await window.quillmoor!.api!.add_todo!({ text, remind_at });
        return remind_at;
      },
      [title, minutes] as const,
    );
  const ready = () => page.locator('#new-task-input').waitFor();

  beforeAll(async () => {
    host = await startHost();
    browser = await openBrowser({ width: 1280, height: 800 });
    page = browser.page;
    page.on('pageerror', (error) => pageErrors.push(error.message));
    // The desktop notifications the page shows, kept where the test can read them.
    await page.addInitScript(() => {
      window.shownNotifications = [];
      class Recorded {
        static permission = 'granted';
        static requestPermission = async () => 'granted';
        onclick: (() => void) | null = null;
        constructor(title: string, options: { body?: string } = {}) {
          window.shownNotifications!.push({ title, body: options.body ?? '' });
        }
        close() {}
      }
      Object.defineProperty(window, 'Notification', { value: Recorded, configurable: true });
    });
    await page.clock.install();
    await page.goto(host.url);
    await createAccount(page, '小周', 'zhou@example.com');
    await ready();
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  it('lists a reminder that passed while closed once, at start, and opens its task', async () => {
    await addWithReminder('昨天该交的报价单', -24 * 60);
    await page.reload();
    const missed = page.getByRole('dialog', { name: '错过的提醒' });
    await missed.getByRole('button', { name: /昨天该交的报价单/ }).click();
    await page.locator('.task-item.task-opened', { hasText: '昨天该交的报价单' }).waitFor();
    await expect.poll(() => storedTodo('昨天该交的报价单')?.reminded).toBe(true);

    await page.reload();
    await page.locator('.task-item', { hasText: '昨天该交的报价单' }).waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await page.evaluate(() => window.shownNotifications)).toEqual([]);
  });

  it('fires a reminder one minute ahead, once', async () => {
    const at = await addWithReminder('给客户回电话', 1);
    await page.reload();
    await ready();
    expect(await page.getByTestId('reminder-banner').count()).toBe(0);

    await page.clock.fastForward('02:00');
    const banner = page.getByTestId('reminder-banner');
    await banner.filter({ hasText: '给客户回电话' }).waitFor();
    // The notification follows the banner once the program has answered that the page shows it.
    await expect.poll(() => page.evaluate(() => window.shownNotifications?.length)).toBe(1);
    const [shown] = await page.evaluate(() => window.shownNotifications ?? []);
    expect(shown.title).toBe('任务提醒：给客户回电话');
    // Said as the banner says it: "今天 18:00" (yesterday's when the clock passed midnight).
    expect(shown.body).toMatch(new RegExp(`^提醒时间 (今天|昨天) ${at.slice(11)}$`));
    await expect.poll(() => storedTodo('给客户回电话')?.reminded).toBe(true);
    await keepScreenshot(page, 'reminder-banner');

    // Clicking the banner opens the task from another screen.
    await page.locator('.sidebar').getByRole('button', { name: '备忘录', exact: true }).click();
    await banner.getByRole('button', { name: /给客户回电话/ }).click();
    await page.locator('.task-item.task-opened', { hasText: '给客户回电话' }).waitFor();

    await page.reload();
    await ready();
    await page.clock.fastForward('05:00');
    await page.locator('.task-item', { hasText: '给客户回电话' }).waitFor();
    expect(await banner.count()).toBe(0);
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await page.evaluate(() => window.shownNotifications)).toEqual([]);
  });

  it('shows today\'s focus minutes in the chart, light and dark, in the smallest window', async () => {
    await page.evaluate(() => window.quillmoor!.api!.complete_focus_session!(25, '写周报'));
    await page.evaluate(() => window.quillmoor!.api!.complete_focus_session!(10, '复盘'));
    await page.reload();
    await ready();
    await page.setViewportSize({ width: 760, height: 560 });
    await page.locator('.sidebar').getByRole('button', { name: '专注', exact: true }).click();
    const today = page.locator('[data-testid="focus-chart"] .chart-day.today');
    await expect.poll(() => today.getAttribute('data-total')).toBe('35');
    expect(await page.getByTestId('focus-span-total').textContent()).toBe('35');
    await page.getByRole('button', { name: '近 30 天' }).click();
    expect(await page.locator('[data-testid="focus-chart"] .chart-day').count()).toBe(30);
    await page.locator('.focus-stats').scrollIntoViewIfNeeded();
    await keepScreenshot(page, 'focus-chart');

    // Following the system: a change of the system's scheme shows without a reload.
    await page.evaluate(() => window.quillmoor!.api!.update_settings!({ theme: 'system' }));
    await page.emulateMedia({ colorScheme: 'light' });
    await page.reload();
    await ready();
    await page.locator('.sidebar').getByRole('button', { name: '专注', exact: true }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    await page.locator('.focus-stats').scrollIntoViewIfNeeded();
    await keepScreenshot(page, 'focus-chart-dark');
  });

  it('shows a running focus timer on other screens', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.getByRole('button', { name: '开始专注' }).click();
    await page.locator('.sidebar').getByRole('button', { name: '任务', exact: true }).click();
    await page.getByTestId('focus-badge-titlebar').waitFor();
    expect(await page.getByTestId('focus-badge-sidebar').textContent()).toMatch(/^2[45]:\d\d$/);
    await page.getByTestId('focus-badge-sidebar').click();
    await page.getByRole('button', { name: '暂停' }).click();
    await page.getByRole('button', { name: '放弃' }).click();
    expect(await page.getByTestId('focus-badge-titlebar').count()).toBe(0);
  });

  it('covers the page once the program has quit', async () => {
    await page.getByRole('button', { name: '关闭', exact: true }).click();
    await page.getByTestId('host-gone').getByRole('heading', { name: '程序已退出' }).waitFor();
    expect(pageErrors).toEqual([]);
  });
});
