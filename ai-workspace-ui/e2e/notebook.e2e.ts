// The whole page against the real program: sign-in, tasks, records,
// projects, status, focus, memo, report, export and restore, and a picture
// of every main screen at the largest and the smallest window size.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { keepScreenshot, openBrowser, type Browser } from './browser';
import { hostAvailable, startHost, type Host } from './host';

const ACCOUNT = { name: '小林', email: 'Lin@Example.com', password: 'correct horse 8' };

const available = hostAvailable();
if (!available) console.warn('skipping the program tests: this quillmoor has no --serve browser host');

describe.skipIf(!available)('notebook page with the program', () => {
  let host: Host;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];

  const nav = (label: string) => page.locator('.sidebar').getByRole('button', { name: label, exact: true }).click();
  const titles = () => page.locator('.task-title').allTextContents();
  const notice = (kind: 'error' | 'success' | 'info') => page.locator(`.notice-${kind}`).last();
  const addTask = async (text: string) => {
    await page.locator('#new-task-input').fill(text);
    await page.locator('#new-task-input').press('Enter');
    await page.locator('.task-item', { hasText: text }).waitFor();
  };

  beforeAll(async () => {
    host = await startHost();
    browser = await openBrowser({ width: 1280, height: 800 });
    page = browser.page;
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(host.url);
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  it('registers, signs out and signs in again', async () => {
    await page.getByRole('heading', { name: '创建本机账号' }).waitFor();
    await keepScreenshot(page, 'gate');
    await page.getByLabel('显示名称').fill(ACCOUNT.name);
    await page.getByLabel('邮箱').fill(ACCOUNT.email);
    await page.getByLabel('密码').fill('short');
    await page.getByRole('button', { name: '创建账号并进入' }).click();
    await expect.poll(() => page.locator('.form-error').textContent()).toBe('密码至少需要 8 个字符');

    await page.getByLabel('密码').fill(ACCOUNT.password);
    await page.getByRole('button', { name: '创建账号并进入' }).click();
    await page.locator('#new-task-input').waitFor();
    expect(await page.locator('.sidebar-user strong').textContent()).toBe(ACCOUNT.name);

    // A failure shown before signing out does not follow onto the sign-in page.
    await page.locator('#new-task-input').press('Enter');
    await notice('error').waitFor();
    await page.locator('.sidebar-user').click();
    await page.getByRole('heading', { name: '账号' }).waitFor();
    await keepScreenshot(page, 'account');
    await page.getByRole('button', { name: '退出登录' }).click();
    await page.getByRole('dialog').getByRole('button', { name: '退出登录' }).click();
    await page.getByRole('heading', { name: '欢迎回来' }).waitFor();
    expect(await page.locator('.notice').count()).toBe(0);

    await page.getByLabel('邮箱').fill('lin@example.com');
    await page.getByLabel('密码').fill('wrong password');
    await page.getByLabel('密码').press('Enter');
    await expect.poll(() => page.locator('.form-error').textContent()).toBe('邮箱或密码不正确');
    await page.getByLabel('密码').fill(ACCOUNT.password);
    await page.getByLabel('密码').press('Enter');
    await page.locator('#new-task-input').waitFor();
  });

  it('adds, completes and reorders tasks, and the order survives a reload', async () => {
    await addTask('整理周报材料');
    await page.getByRole('button', { name: '更多' }).click();
    await page.getByLabel('新任务标签').fill('客户, 邮件');
    await page.getByLabel('新任务重复').selectOption('weekly');
    await page.getByLabel('新任务优先级').click();
    await page.getByRole('option', { name: '高优先级' }).click();
    await addTask('回复客户邮件');
    await page.getByLabel('新任务优先级').click();
    await page.getByRole('option', { name: '中优先级' }).click();
    await addTask('更新项目计划');
    expect(await titles()).toEqual(['整理周报材料', '回复客户邮件', '更新项目计划']);
    const mail = page.locator('.task-item', { hasText: '回复客户邮件' });
    expect(await mail.locator('.chip').allTextContents()).toEqual(expect.arrayContaining(['高', '#客户', '#邮件']));

    // An empty task is refused by the program, and its message is shown.
    await page.locator('#new-task-input').fill('   ');
    await page.locator('#new-task-input').press('Enter');
    await expect.poll(() => notice('error').textContent()).toContain('任务内容不能为空');

    await page.locator('.task-item', { hasText: '整理周报材料' }).getByRole('checkbox').click();
    await page.getByRole('checkbox', { name: '标记为未完成' }).waitFor();
    await expect.poll(() => page.locator('.screen-head .muted').first().textContent()).toBe('待办 2 · 已完成 1');
    expect(await titles()).toEqual(['回复客户邮件', '更新项目计划', '整理周报材料']);

    await page
      .locator('.task-item', { hasText: '更新项目计划' })
      .dragTo(page.locator('.task-item', { hasText: '回复客户邮件' }), { targetPosition: { x: 300, y: 4 } });
    await expect.poll(titles).toEqual(['更新项目计划', '回复客户邮件', '整理周报材料']);

    await page.reload();
    await page.locator('.task-item').first().waitFor();
    expect(await titles()).toEqual(['更新项目计划', '回复客户邮件', '整理周报材料']);

    await page.getByLabel('搜索任务').fill('客户');
    await expect.poll(titles).toEqual(['回复客户邮件']);
    await page.getByLabel('搜索任务').fill('');
    await keepScreenshot(page, 'tasks');
  });

  it('writes a work record and a project with sub-tasks', async () => {
    await nav('工作记录');
    await page.getByLabel('记录内容').fill('和设计同学对齐首页改版方案');
    await page.getByLabel('分类', { exact: true }).fill('会议');
    await page.getByLabel('记录内容').press('Enter');
    const today = await page.evaluate(() => new Date().toLocaleDateString('sv-SE'));
    const group = page.locator('.day-group', { hasText: today });
    await group.locator('.record-item', { hasText: '和设计同学对齐首页改版方案' }).waitFor();
    expect(await group.locator('.chip-category').first().textContent()).toBe('会议');
    await keepScreenshot(page, 'records');

    await nav('项目');
    await page.getByRole('button', { name: '新建项目' }).click();
    await page.getByRole('dialog').getByRole('button', { name: '保存' }).click();
    await expect.poll(() => notice('error').textContent()).toContain('项目名称不能为空');
    await page.locator('input[name=name]').fill('首页改版');
    await page.locator('select[name=status]').selectOption('进行中');
    await page.locator('input[name=goal]').fill('九月上线新版首页');
    await page.locator('input[name=deadline]').fill('2030-09-30');
    // Our own words, not the browser's bubble, for a progress out of range.
    await page.locator('input[name=progress]').fill('250');
    await page.getByRole('dialog').getByRole('button', { name: '保存' }).click();
    await expect.poll(() => page.locator('.field-error').textContent()).toBe('进度请填写 0 到 100 之间的整数');
    await page.locator('input[name=progress]').fill('0');
    await page.getByRole('dialog').getByRole('button', { name: '保存' }).click();
    const card = page.locator('.project-card', { hasText: '首页改版' });
    for (const sub of ['交互稿评审', '前端开发', '上线验收']) {
      await card.getByPlaceholder('添加子任务，回车保存').fill(sub);
      await card.getByPlaceholder('添加子任务，回车保存').press('Enter');
      await card.locator('.subtask', { hasText: sub }).waitFor();
    }
    await card.locator('.subtask', { hasText: '交互稿评审' }).getByRole('checkbox').click();
    await expect.poll(() => card.locator('.progress-text').textContent()).toContain('进度 33%');
    expect(await card.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('33');
    await keepScreenshot(page, 'projects');
  });

  it('switches the work status with its picture', async () => {
    await nav('工作状态');
    const before = await page.getByTestId('status-image').getAttribute('src');
    await page.locator('.status-option', { hasText: '陷入牛思' }).getByRole('button').first().click();
    await expect.poll(() => page.getByTestId('current-status').textContent()).toBe('陷入牛思');
    const after = await page.getByTestId('status-image').getAttribute('src');
    expect(after).toMatch(/^data:image\//);
    expect(after).not.toBe(before);
    expect(await page.getByLabel('当前工作状态').inputValue()).toBe('陷入牛思');
    // No dialog answer is queued: the picture dialog counts as cancelled, and the page says so.
    await page.getByLabel('新状态名称').fill('会议连轴转');
    await page.getByRole('button', { name: '选择图片并添加' }).click();
    await expect.poll(() => notice('info').textContent()).toContain('已取消选择图片');
    await keepScreenshot(page, 'status');
  });

  it('records a focus session', async () => {
    await nav('专注');
    await page.getByLabel('专注内容').fill('写周报');
    await page.getByRole('button', { name: '开始专注' }).click();
    await page.getByRole('button', { name: '暂停' }).waitFor();
    await page.getByRole('button', { name: '结束并记录' }).click();
    await page.locator('.focus-list li', { hasText: '写周报' }).waitFor();
    expect(await page.getByTestId('focus-today').textContent()).toBe('1');
    await keepScreenshot(page, 'focus');
  });

  it('keeps the last memo keystrokes over a reload', async () => {
    await nav('备忘录');
    await page.getByLabel('备忘录内容').fill('周五前确认报价单');
    await page.reload(); // straight away: only the flush on leaving can save it
    await page.locator('#new-task-input').waitFor();
    await nav('备忘录');
    expect(await page.getByLabel('备忘录内容').inputValue()).toBe('周五前确认报价单');
    await keepScreenshot(page, 'memo');
  });

  it('shows and copies the daily report', async () => {
    await nav('日报');
    const report = page.getByTestId('report-text');
    await expect.poll(() => report.textContent()).toContain('专注投入：1 分钟');
    const text = (await report.textContent()) ?? '';
    expect(text).toContain('- 整理周报材料');
    expect(text).toContain('- [会议] 和设计同学对齐首页改版方案');
    expect(text).toContain('- 首页改版：33%');
    await page.getByRole('button', { name: '复制日报' }).click();
    await expect.poll(() => notice('success').textContent()).toContain('日报已复制');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(text);
    await keepScreenshot(page, 'report');
  });

  it('exports the notebook and restores it', async () => {
    await nav('设置与数据');
    const file = join(host.appdata, 'export.json');
    await host.answerDialog(file);
    await page.getByRole('button', { name: '导出数据' }).click();
    await expect.poll(() => notice('success').textContent()).toContain('数据已导出');
    const exported = JSON.parse(readFileSync(file, 'utf8'));
    expect(exported.todos.map((t: { title: string }) => t.title)).toContain('回复客户邮件');

    await nav('任务');
    await addTask('恢复后应消失的任务');
    await nav('设置与数据');
    await host.answerDialog(file);
    await page.getByRole('button', { name: '从文件恢复' }).click();
    await page.getByRole('dialog').getByRole('button', { name: '选择文件恢复' }).click();
    await expect.poll(() => notice('success').textContent()).toContain('数据已恢复');
    await nav('任务');
    expect(await titles()).not.toContain('恢复后应消失的任务');
    expect(await titles()).toContain('回复客户邮件');

    // A cancelled dialog changes nothing and says so.
    await nav('设置与数据');
    await host.answerDialog(null);
    await page.getByRole('button', { name: '导出数据' }).click();
    await expect.poll(() => notice('info').textContent()).toContain('已取消导出');

    const offwork = page.getByLabel('下班时间');
    await offwork.fill('25:00');
    await offwork.press('Enter');
    await expect.poll(() => notice('error').textContent()).toContain('24 小时制');
    await offwork.fill('9:05');
    await offwork.press('Enter');
    await nav('任务');
    await nav('设置与数据');
    await expect.poll(() => page.getByLabel('下班时间').inputValue()).toBe('09:05');

    await page.getByRole('radio', { name: '深色' }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    // The picture waits for the colours to finish their short transition.
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector('.data-actions .btn')!).backgroundColor === 'rgb(30, 38, 34)',
    );
    await keepScreenshot(page, 'settings-dark');
    await page.getByRole('radio', { name: '清新浅色' }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('light');
    await keepScreenshot(page, 'settings');
  });

  it('fits every main screen into the smallest window', async () => {
    await page.setViewportSize({ width: 760, height: 560 });
    for (const [label, name] of [
      ['任务', 'tasks'],
      ['工作记录', 'records'],
      ['项目', 'projects'],
      ['备忘录', 'memo'],
      ['专注', 'focus'],
      ['日报', 'report'],
      ['工作状态', 'status'],
      ['设置与数据', 'settings'],
    ] as const) {
      await nav(label);
      await page.locator('.screen h1').first().waitFor();
      // Nothing may stick out sideways: the main area never scrolls horizontally.
      const overflow = await page.locator('#main').evaluate((el) => el.scrollWidth - el.clientWidth);
      expect(overflow, `${label} is wider than the window`).toBeLessThanOrEqual(0);
      await keepScreenshot(page, name);
    }
    await page.locator('.sidebar-user').click();
    await keepScreenshot(page, 'account');
    expect(pageErrors).toEqual([]);
  });
});
