// The weekly and monthly report against the real program: a notebook with
// tasks done this week, work records and a focus session; the numbers, the
// charts, the other week, the month, the Markdown copied and saved, and the
// material handed to 小Quillmoor, pictured light and dark, wide and narrow.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { callProgram, keepScreenshot, openBrowser, openSignedIn, type Browser } from './browser';
import { hostAvailable, startHost, type Host } from './host';

const available = hostAvailable();

interface Seeded {
  todos: { _id: string; title: string }[];
  projects: { id: string; name: string }[];
}

describe.skipIf(!available)('the weekly and monthly report with the program', () => {
  let host: Host;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];

  const api = <T>(name: string, ...args: unknown[]) => callProgram<T>(page, name, ...args);
  const shown = (testId: string) => page.getByTestId(testId).textContent();
  const counts = async () => [await shown('range-tasks'), await shown('range-records'), await shown('range-focus')];
  const openReport = async () => {
    await page.locator('.sidebar').getByRole('button', { name: '周报', exact: true }).click();
    await page.getByRole('heading', { name: '周报', level: 1 }).waitFor();
  };
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
  const settle = () => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  // The local day `back` days ago, as the notebook writes it.
  const daysAgo = (back: number) =>
    page.evaluate((n) => {
      const at = new Date();
      at.setDate(at.getDate() - n);
      return at.toLocaleDateString('sv-SE');
    }, back);

  let lastWeekDay = '';
  let today = '';

  beforeAll(async () => {
    host = await startHost();
    browser = await openBrowser({ width: 1280, height: 800 });
    page = browser.page;
    await openSignedIn(page, host.url, pageErrors);

    today = await daysAgo(0);
    lastWeekDay = await daysAgo(7);
    const withProject = await api<Seeded>('add_project', { name: '官网改版', status: '进行中', progress: 40 });
    const projectId = withProject.projects.find((p) => p.name === '官网改版')!.id;
    await api('add_todo', { text: '发布 1.2', project_id: projectId });
    await api('add_todo', { text: '写测试' });
    await api('add_todo', { text: '还没做完' });
    const seeded = await api<Seeded>('add_todo', { text: '很久以前' });
    const idOf = (title: string) => seeded.todos.find((t) => t.title === title)!._id;
    for (const title of ['发布 1.2', '写测试']) await api('update_todo', idOf(title), { done: true });
    // Done today, but its stored completion time is years old.
    await api('update_todo', idOf('很久以前'), { done: true, completed_at: '2020-01-15 10:00:00' });
    await api('add_work_record', { content: '修好登录页', category: '开发', project_id: projectId });
    await api('add_work_record', { content: '上周的周会', category: '会议', created_at: `${lastWeekDay} 10:00:00` });
    await api('complete_focus_session', 25, '写方案');
    // The page reads what the bridge wrote behind its back at the next start.
    await page.reload();
    await page.locator('#new-task-input').waitFor();
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("shows this week's counts, charts and lists, and the week before", async () => {
    await openReport();
    expect(await counts()).toEqual(['2', '1', '25']);
    const focusChart = page.getByTestId('range-focus-chart');
    expect(await focusChart.getAttribute('role')).toBe('img');
    expect(await focusChart.getAttribute('aria-label')).toMatch(/^每日专注：共 25 分钟；\d\d-\d\d 周. 25 分钟/);
    expect(await focusChart.locator(`[data-day="${today}"]`).getAttribute('data-value')).toBe('25');
    expect(await page.getByTestId('range-tasks-chart').locator(`[data-day="${today}"]`).getAttribute('data-value')).toBe('2');
    expect(await page.locator('.range-chart figcaption').allTextContents()).toEqual([
      await focusChart.getAttribute('aria-label'),
      await page.getByTestId('range-tasks-chart').getAttribute('aria-label'),
    ]);
    expect(await page.getByTestId('range-task-list').locator('.range-text').allTextContents()).toEqual(['发布 1.2', '写测试']);
    const project = page.getByTestId('range-project-list').locator('li', { hasText: '官网改版' });
    expect(await project.textContent()).toBe('官网改版进行中40%期内完成任务 1 项，工作记录 1 条');

    await page.getByRole('button', { name: '上一周' }).click();
    await expect.poll(counts).toEqual(['0', '1', '0']);
    expect(await page.getByTestId('range-record-list').textContent()).toContain('上周的周会');
    await page.getByRole('button', { name: '本周' }).click();
    await expect.poll(counts).toEqual(['2', '1', '25']);
    expect(await page.getByRole('button', { name: '本周' }).isDisabled()).toBe(true);
    expect(pageErrors).toEqual([]);
  });

  it('copies the Markdown and saves the same text as a file', async () => {
    await page.getByRole('button', { name: '复制 Markdown' }).click();
    await page.locator('.notice', { hasText: '周报已复制为 Markdown' }).waitFor();
    const copied = await clipboard();
    expect(copied).toMatch(/^# 周报｜\d{4}年第\d+周\n/);
    for (const line of ['- 完成任务：2 项', '- 工作记录：1 条', '- 专注：25 分钟，共 1 次', '· 发布 1.2（项目：官网改版）', '· [开发] 修好登录页（项目：官网改版）', '- 按内容：写方案 25 分钟']) {
      expect(copied).toContain(line);
    }
    expect(copied).not.toContain('很久以前');
    expect(copied).not.toContain('上周的周会');

    const file = join(host.appdata, 'report.md');
    await host.answerDialog(file);
    await page.getByRole('button', { name: '导出 .md' }).click();
    await page.locator('.notice', { hasText: '周报已导出到 report.md' }).waitFor();
    expect(readFileSync(file, 'utf8')).toBe(copied);
  });

  it('switches to the month', async () => {
    await page.getByRole('tab', { name: '按月' }).click();
    await page.getByRole('heading', { name: '月报', level: 1 }).waitFor();
    const sameMonth = lastWeekDay.slice(0, 7) === today.slice(0, 7);
    await expect.poll(counts).toEqual(['2', sameMonth ? '2' : '1', '25']);
    await keepScreenshot(page, 'range-report-month');
    expect(await page.getByTestId('range-focus-chart').locator('.day-bar').count()).toBe(
      await page.evaluate(() => new Date(new Date().getFullYear(), new Date().getMonth() + 1, 0).getDate()),
    );
    await page.getByRole('button', { name: '复制 Markdown' }).click();
    await page.locator('.notice', { hasText: '月报已复制为 Markdown' }).waitFor();
    expect(await clipboard()).toMatch(/^# 月报｜\d{4}年\d{1,2}月\n(.|\n)*- 完成任务：2 项\n/);
    await page.getByRole('button', { name: '上一月' }).click();
    await expect.poll(() => shown('range-tasks')).toBe('0');
    await page.getByRole('tab', { name: '按周' }).click();
    await expect.poll(counts).toEqual(['2', '1', '25']);
  });

  it('hands the material to 小Quillmoor as a question', async () => {
    await page.getByRole('button', { name: '复制 Markdown' }).click();
    await page.locator('.notice', { hasText: '周报已复制为 Markdown' }).waitFor();
    const material = await clipboard();
    await page.getByRole('button', { name: '让小Quillmoor写周报' }).click();
    await page.getByTestId('chat-panel').waitFor();
    const question = page.getByTestId('chat-question').last().locator('.chat-plain');
    await question.waitFor();
    expect(await question.textContent()).toBe(`请根据以下材料帮我写本周周报：\n\n${material}`.trim());
    await keepScreenshot(page, 'range-report-chat');
    await page.getByTestId('chat-panel').getByRole('button', { name: '关闭小Quillmoor' }).click();
    await page.getByTestId('chat-panel').waitFor({ state: 'detached' });
    expect(pageErrors).toEqual([]);
  });

  it('fits light and dark, wide and narrow', async () => {
    for (const theme of ['classic', 'dark']) {
      await api('update_settings', { theme });
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.reload();
      await page.locator('#new-task-input').waitFor();
      await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme === 'dark' ? 'dark' : 'light');
      await openReport();
      const name = `range-report-${theme === 'dark' ? 'dark' : 'light'}`;
      for (const size of [
        { width: 1280, height: 800 },
        { width: 760, height: 560 },
      ]) {
        await page.setViewportSize(size);
        await settle();
        const overflow = await page.evaluate(() => {
          const main = document.querySelector('.main')!;
          const outside = [...main.querySelectorAll('.range-report *')].filter((el) => el.getBoundingClientRect().right > main.getBoundingClientRect().right + 1);
          return { scroll: main.scrollWidth - main.clientWidth, outside: outside.length };
        });
        expect(overflow).toEqual({ scroll: 0, outside: 0 });
        await keepScreenshot(page, name);
      }
    }
    await api('update_settings', { theme: 'classic' });
    expect(pageErrors).toEqual([]);
  });
});
