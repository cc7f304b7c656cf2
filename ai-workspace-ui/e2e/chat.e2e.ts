// The chat with 小Quillmoor against the real program and a stand-in Ollama
// server: a proposed task approved and undone, a read-only tool round, a slow
// answer stopped, a model's markup shown as text, and the conversation back
// after a reload, pictured light and dark, wide and narrow.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { keepScreenshot, openBrowser, callProgram, openSignedIn, type Browser } from './browser';
import { startFakeOllama, type FakeOllama, type ScriptedAnswer } from './fakeOllama';
import { hostAvailable, startHost, type Host } from './host';

const TOOL_PREFIX = '[小Quillmoor只读工具执行结果]';
const STORY = '从前有座山，山里有座庙，庙里有个老和尚在给小和尚讲故事，讲的是什么呢？';

/** The task the model is asked to rename, once the test has made it. */
let renamedTaskId = '';

function script(latest: string): ScriptedAnswer {
  if (latest.startsWith(TOOL_PREFIX)) {
    const file = /quarterly-plan\.md/.test(latest) ? 'quarterly-plan.md' : '（没有看到文件）';
    return { pieces: [`工作区里有 ${file}，`, '需要我读一下吗？'] };
  }
  if (latest.includes('新建任务')) {
    return {
      pieces: ['好的，', '我来帮你', '新建这个任务。', '<quillmoor_action>{"type":"create_task",', '"title":"准备季度汇报","priority":"高"}</quillmoor_action>'],
    };
  }
  if (latest.includes('改名')) {
    return {
      pieces: ['好的，改好了。', `<quillmoor_action>{"type":"update_task","task_id":"${renamedTaskId}","title":"季度汇报（终稿）"}</quillmoor_action>`],
    };
  }
  if (latest.includes('工作区')) {
    return { pieces: ['我先看看工作区。', '<quillmoor_action>{"type":"list_workspace","path":"."}</quillmoor_action>'] };
  }
  if (latest.includes('故事')) return { pieces: [STORY], hold: true };
  if (latest.includes('图片标签')) {
    return { pieces: ['看这个：<img src=x onerror="window.qmPwned=1"> ', '和 <script>window.qmPwned=2</script> **完**'] };
  }
  return { pieces: ['你好！'] };
}

const available = hostAvailable();
if (!available) console.warn('skipping the chat tests: this quillmoor has no --serve browser host');

describe.skipIf(!available)('chat with the program', () => {
  let host: Host;
  let fake: FakeOllama;
  let browser: Browser;
  let page: Page;
  let workspace: string;
  const pageErrors: string[] = [];

  const api = <T>(name: string, ...args: unknown[]) => callProgram<T>(page, name, ...args);
  const input = () => page.locator('#chat-input');
  const lastAnswer = () => page.locator('[data-testid="chat-answer"]').last();
  const ask = async (text: string) => {
    await input().fill(text);
    await input().press('Enter');
  };
  const openChat = async () => {
    await page.keyboard.press('Control+j');
    await input().waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('chat-input');
  };

  beforeAll(async () => {
    fake = await startFakeOllama(script);
    host = await startHost();
    workspace = mkdtempSync(join(tmpdir(), 'quillmoor-workspace-'));
    writeFileSync(join(workspace, 'quarterly-plan.md'), '# 季度计划\n');
    browser = await openBrowser({ width: 1280, height: 800 });
    page = browser.page;
    await openSignedIn(page, host.url, pageErrors);
    await api('update_ai_settings', { provider: 'ollama', base_url: fake.url, model: 'fake-model' });
    await api('update_agent_config', { agent: { approval_policy: 'always', workspace_root: workspace } });
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
    await fake?.stop();
    if (workspace) rmSync(workspace, { recursive: true, force: true });
  });

  it('opens with the shortcut, streams an answer that proposes a task, runs it on approval and undoes it', async () => {
    await openChat();
    await input().fill('新建任务：准备季度汇报\n');
    await input().press('Shift+Enter');
    expect(await input().inputValue()).toContain('\n'); // Shift+Enter breaks the line, sends nothing
    expect(fake.requests).toHaveLength(0);
    await ask('新建任务 准备季度汇报');
    expect(await input().inputValue()).toBe('');

    const card = page.locator('[data-testid="action-card"]').last();
    await card.waitFor();
    expect(await lastAnswer().locator('.chat-bubble').textContent()).toContain('好的，我来帮你新建这个任务。');
    expect(await lastAnswer().textContent()).not.toContain('quillmoor_action');
    expect(await card.textContent()).toContain('准备季度汇报');
    expect(await card.getAttribute('data-status')).toBe('proposed');

    await card.getByRole('button', { name: '确认执行' }).click();
    await expect.poll(() => card.getAttribute('data-status')).toBe('done');
    await page.locator('.task-item', { hasText: '准备季度汇报' }).waitFor();
    await keepScreenshot(page, 'chat-action-done');

    await card.getByRole('button', { name: '撤销' }).click();
    await expect.poll(() => card.getAttribute('data-status')).toBe('undone');
    await page.locator('.task-item', { hasText: '准备季度汇报' }).waitFor({ state: 'detached' });
  });

  it('renames a task on approval of the change the model proposes', async () => {
    const state = await api<{ todos: { id: string; text: string }[] }>('add_todo', { text: '季度汇报初稿' });
    renamedTaskId = state.todos.find((t) => t.text === '季度汇报初稿')!.id;
    await ask('把季度汇报初稿改名为季度汇报（终稿）');
    const card = page.locator('[data-testid="action-card"]').last();
    await expect.poll(() => card.getAttribute('data-status')).toBe('proposed');
    await card.getByRole('button', { name: '确认执行' }).click();
    await expect.poll(() => card.getAttribute('data-status')).toBe('done');
    await page.locator('.task-item', { hasText: '季度汇报（终稿）' }).waitFor();
    expect(await page.locator('.task-item', { hasText: '季度汇报初稿' }).count()).toBe(0);
  });

  it('runs a read-only tool without asking under "trusted" and goes on with its output', async () => {
    await api('update_agent_config', { agent: { approval_policy: 'trusted' } });
    const before = fake.requests.length;
    await ask('工作区里有什么文件？');
    await expect.poll(() => lastAnswer().textContent()).toContain('工作区里有 quarterly-plan.md');
    const round = fake.requests.slice(before);
    expect(round).toHaveLength(2);
    const sentBack = round[1].messages.at(-1)!;
    expect(sentBack.role).toBe('user');
    expect(sentBack.content.startsWith(TOOL_PREFIX)).toBe(true);
    expect(await page.locator('.chat-tool-round').count()).toBe(1);
    await api('update_agent_config', { agent: { approval_policy: 'always' } });
  });

  it('stops a slow answer with Esc', async () => {
    await ask('讲个故事');
    await expect.poll(() => lastAnswer().textContent()).toContain('从前有座山');
    await page.keyboard.press('Escape');
    await lastAnswer().locator('[data-testid="chat-stopped"]').waitFor({ timeout: 1000 });
    await expect.poll(() => fake.closedHolds()).toBe(1);
    await page.getByRole('button', { name: '发送' }).waitFor();
  });

  it('shows the markup a model writes as text and runs none of it', async () => {
    await ask('给我看看图片标签');
    await expect.poll(() => lastAnswer().textContent()).toContain('<img src=x onerror="window.qmPwned=1">');
    expect(await lastAnswer().textContent()).toContain('<script>window.qmPwned=2</script>');
    expect(await lastAnswer().locator('img, script').count()).toBe(0);
    expect(await lastAnswer().locator('strong').textContent()).toBe('完');
    expect(await page.evaluate(() => (window as unknown as { qmPwned?: number }).qmPwned)).toBeUndefined();
  });

  it('sends attached pictures to the model, at most three', async () => {
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
      'base64',
    );
    const files = [1, 2, 3, 4].map((i) => ({ name: `图${i}.png`, mimeType: 'image/png', buffer: png }));
    await page.locator('[data-testid="chat-picker"]').setInputFiles(files);
    await expect.poll(() => page.locator('.chat-draft-picture').count()).toBe(3);
    expect(await page.locator('.notice-error').last().textContent()).toContain('每条消息最多附加 3 张图片');
    const before = fake.requests.length;
    await ask('这些图片里有什么？');
    await expect.poll(() => fake.requests.length).toBe(before + 1);
    expect(fake.requests[before].messages.at(-1)!.images).toEqual([1, 2, 3].map(() => png.toString('base64')));
    expect(await page.locator('.chat-draft-picture').count()).toBe(0);
    await expect.poll(() => lastAnswer().textContent()).toContain('你好！');
  });

  it('brings the conversation back after a reload, light and dark, wide and narrow', async () => {
    for (const theme of ['classic', 'dark']) {
      await api('update_settings', { theme });
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.reload();
      await page.locator('#new-task-input').waitFor();
      await openChat();
      await page.locator('[data-testid="chat-question"]', { hasText: '新建任务 准备季度汇报' }).waitFor();
      expect(await page.locator('[data-testid="chat-answer"]', { hasText: '工作区里有 quarterly-plan.md' }).count()).toBe(1);
      const name = theme === 'dark' ? 'chat-dark' : 'chat-light';
      await keepScreenshot(page, name);
      await page.setViewportSize({ width: 760, height: 560 });
      const panel = await page.locator('[data-testid="chat-panel"]').boundingBox();
      expect(panel?.width).toBe(760); // the whole window on a narrow one
      await keepScreenshot(page, name);
    }
    await api('update_settings', { theme: 'classic' });
    expect(pageErrors).toEqual([]);
  });

  it('clears the conversation for good', async () => {
    await page.getByRole('button', { name: '清空对话' }).click();
    await page.getByRole('dialog').getByRole('button', { name: '清空' }).click();
    await page.locator('.chat-empty').waitFor();
    expect(await api<unknown[]>('get_copilot_history')).toEqual([]);
  });
});
