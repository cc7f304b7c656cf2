// The chat as people keep it open, against the real program and a stand-in
// Ollama: the first question of a fresh notebook answered after one click on
// a local model, the model switched from the header, answers written again,
// a question edited and sent again, a retry once Ollama is back, and two
// conversations with their cards kept over a restart of the program.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { keepScreenshot, openBrowser, callProgram, openSignedIn, type Browser } from './browser';
import { startFakeOllama, type FakeOllama, type ScriptedAnswer } from './fakeOllama';
import { hostAvailable, startHost, type Host } from './host';

/** Where the program looks for Ollama when another provider is chosen. */
const OLLAMA_PORT = 11434;
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

let slogans = 0;
function script(latest: string): ScriptedAnswer {
  if (latest.includes('口号')) return { pieces: ['这一版：', `口号 #${++slogans}`] };
  if (latest.includes('问题甲')) return { pieces: ['甲的回答'] };
  if (latest.includes('问题乙')) return { pieces: ['乙的回答'] };
  if (latest.includes('新建任务')) {
    const title = latest.includes('周报') ? '写周报' : '准备季度汇报';
    return { pieces: ['好的。', `<quillmoor_action>{"type":"create_task","title":"${title}"}</quillmoor_action>`] };
  }
  return { pieces: ['你好！', '有什么可以帮你？'] };
}

const available = hostAvailable();
if (!available) console.warn('skipping the conversation tests: this quillmoor has no --serve browser host');

describe.skipIf(!available)('conversations with the program', () => {
  let host: Host;
  let fake: FakeOllama;
  /** The stand-in listens where the program looks for Ollama by default. */
  let atDefaultPort = true;
  let browser: Browser;
  let page: Page;
  let exports: string;
  const pageErrors: string[] = [];

  const api = <T>(name: string, ...args: unknown[]) => callProgram<T>(page, name, ...args);
  const input = () => page.locator('#chat-input');
  const lastAnswer = () => page.getByTestId('chat-answer').last();
  const lastQuestion = () => page.getByTestId('chat-question').last();
  const ask = async (text: string) => {
    await input().fill(text);
    await input().press('Enter');
  };
  const openChat = async () => {
    await page.keyboard.press('Control+j');
    await input().waitFor();
  };
  /** Opens the page, signing in again if the program asks. */
  const enter = async () => {
    await page.goto(host.url);
    await page.locator('#new-task-input, h1:has-text("欢迎回来")').first().waitFor();
    if (await page.getByRole('heading', { name: '欢迎回来' }).isVisible()) {
      await page.getByLabel('邮箱').fill('lin@example.com');
      await page.getByLabel('密码').fill('correct horse 8');
      await page.getByRole('button', { name: '登录' }).click();
    }
    await page.locator('#new-task-input').waitFor();
  };

  beforeAll(async () => {
    try {
      fake = await startFakeOllama(script, { port: OLLAMA_PORT });
    } catch {
      // a real Ollama is running here: the stand-in gets a port of its own
      atDefaultPort = false;
      fake = await startFakeOllama(script);
    }
    exports = mkdtempSync(join(tmpdir(), 'quillmoor-e2e-exports-'));
    host = await startHost();
    browser = await openBrowser({ width: 1280, height: 800 });
    page = browser.page;
    await openSignedIn(page, host.url, pageErrors);
    if (!atDefaultPort) {
      // Ollama chosen at the stand-in's address, with a model it does not have
      await api('update_agent_config', { model: { provider: 'ollama', base_url: fake.url, model: 'not-installed' } });
    }
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
    await fake?.stop();
    if (exports) rmSync(exports, { recursive: true, force: true });
  });

  it('answers the first question of a fresh notebook after one click on the local model', async () => {
    await openChat();
    await ask('你好');
    const card = page.getByTestId('setup-card');
    await card.waitFor();
    if (atDefaultPort) expect(await card.textContent()).toContain('还没有设置 API Key');
    expect(fake.requests).toHaveLength(0);
    await keepScreenshot(page, 'chat-first-run');

    await card.getByRole('button', { name: '使用 Ollama 模型 fake-model' }).click();
    await expect.poll(() => lastAnswer().textContent()).toContain('你好！有什么可以帮你？');
    expect(await page.getByTestId('setup-card').count()).toBe(0);
    expect(await page.getByTestId('chat-question').count()).toBe(1);
    expect(fake.requests.map((r) => r.model)).toEqual(['fake-model']);
    const config = await api<{ model: { provider: string; base_url: string; model: string } }>('get_agent_config');
    expect(config.model).toMatchObject({ provider: 'ollama', base_url: fake.url, model: 'fake-model' });
  });

  it('switches the model from the header', async () => {
    fake.models.push('fake-other');
    const button = page.getByTestId('model-button');
    await expect.poll(() => button.textContent()).toContain('fake-model');
    await button.click();
    const menu = page.getByRole('menu', { name: '切换模型' });
    const installed = menu.getByRole('group', { name: '已安装' }).getByRole('menuitemradio');
    await expect.poll(() => installed.allTextContents()).toEqual(['fake-model', 'fake-other']);
    expect(await installed.first().getAttribute('aria-checked')).toBe('true');
    await menu.getByRole('menuitemradio', { name: 'fake-other' }).click();
    await expect.poll(() => button.textContent()).toContain('fake-other');
    expect((await api<{ model: { model: string } }>('get_agent_config')).model.model).toBe('fake-other');

    await ask('换个模型说你好');
    await expect.poll(() => fake.requests.at(-1)?.model).toBe('fake-other');
    await expect.poll(() => lastAnswer().textContent()).toContain('你好！');
  });

  // The tests below use the stand-in's model, whatever the ones above left behind.
  it('writes an answer again and flips back to the first version', async () => {
    await api('update_agent_config', { model: { provider: 'ollama', base_url: fake.url, model: 'fake-model' } });
    await ask('写一句口号');
    await expect.poll(() => lastAnswer().textContent()).toContain('口号 #1');
    await lastAnswer().getByRole('button', { name: '重新生成' }).click();
    await expect.poll(() => lastAnswer().textContent()).toContain('口号 #2');
    expect(fake.requests.at(-1)!.messages.map((m) => m.content).join('\n')).not.toContain('口号 #1');
    expect(await lastAnswer().getByTestId('version-count').textContent()).toBe('2/2');

    await lastAnswer().getByRole('button', { name: '上一个版本' }).click();
    await expect.poll(() => lastAnswer().textContent()).toContain('口号 #1');
    expect(await lastAnswer().getByTestId('version-count').textContent()).toBe('1/2');
  });

  it('sends an edited question in place of what followed, the old exchange kept as version 1', async () => {
    await ask('问题甲');
    await expect.poll(() => lastAnswer().textContent()).toContain('甲的回答');
    await lastQuestion().getByRole('button', { name: '编辑问题' }).click();
    await lastQuestion().getByRole('textbox', { name: '修改问题' }).fill('问题乙');
    await lastQuestion().getByRole('button', { name: '重新发送' }).click();
    await expect.poll(() => lastAnswer().textContent()).toContain('乙的回答');
    const sent = fake.requests.at(-1)!.messages.map((m) => m.content);
    expect(sent.at(-1)).toContain('问题乙');
    expect(sent.join('\n')).not.toContain('问题甲');
    expect(await lastQuestion().getByTestId('version-count').textContent()).toBe('2/2');

    await lastQuestion().getByRole('button', { name: '上一个版本' }).click();
    await expect.poll(() => lastQuestion().textContent()).toContain('问题甲');
    expect(await lastAnswer().textContent()).toContain('甲的回答');
  });

  it('tells what to do while Ollama is away, and answers on retry once it is back', async () => {
    await fake.down();
    await ask('还在吗');
    const failed = lastAnswer();
    // the program's check finds Ollama away, so the setup card stands in for the bare failure
    const card = failed.getByTestId('setup-card');
    await card.waitFor();
    expect(await card.textContent()).toContain('请确认 Ollama 已启动（ollama serve）');
    // the transport's own words are folded away under 详情
    expect(await card.locator('.setup-problem').textContent()).toBe(`无法连接 Ollama（${fake.url}）`);
    const detail = failed.locator('details', { hasText: '详情' });
    expect(await detail.locator('pre').textContent()).toMatch(/127\.0\.0\.1/);
    await keepScreenshot(page, 'chat-ollama-away');

    await fake.up();
    await failed.getByRole('button', { name: '重试' }).click();
    await expect.poll(() => lastAnswer().textContent()).toContain('你好！');
    expect(await lastAnswer().locator('[data-testid="setup-card"], [data-testid="chat-error"]').count()).toBe(0);
    expect(await page.getByTestId('chat-question').filter({ hasText: '还在吗' }).count()).toBe(1);
  });

  it('keeps two conversations with their cards over a restart, and an approved card still undoes', async () => {
    await ask('新建任务 准备季度汇报');
    const approved = page.getByTestId('action-card').last();
    await expect.poll(() => approved.getAttribute('data-status')).toBe('proposed');
    await approved.getByRole('button', { name: '确认执行' }).click();
    await expect.poll(() => approved.getAttribute('data-status')).toBe('done');
    await page.locator('.task-item', { hasText: '准备季度汇报' }).waitFor();

    await page.locator('.chat-head').getByRole('button', { name: '新对话' }).click();
    await expect.poll(() => page.getByTestId('chat-question').count()).toBe(0);
    await page.getByTestId('chat-picker').setInputFiles([{ name: '草图.png', mimeType: 'image/png', buffer: PNG }]);
    await ask('新建任务 写周报');
    const declined = page.getByTestId('action-card').last();
    await expect.poll(() => declined.getAttribute('data-status')).toBe('proposed');
    await declined.getByRole('button', { name: '拒绝' }).click();
    await expect.poll(() => declined.getAttribute('data-status')).toBe('declined');
    // saved a moment after the last change
    type Stored = { conversation: { messages: { cards?: { status: string }[] }[] } };
    await expect.poll(async () => (await api<Stored>('get_conversation')).conversation.messages.at(-1)?.cards?.[0]?.status).toBe('declined');

    await page.goto('about:blank');
    await host.restart();
    await enter();
    await openChat();
    const card = page.getByTestId('action-card').last();
    await expect.poll(() => card.getAttribute('data-status')).toBe('declined');
    expect(await lastQuestion().locator('img.chat-thumb').getAttribute('src')).toMatch(/^data:image\//);

    await page.getByRole('button', { name: '对话列表' }).click();
    const items = page.getByTestId('conversation-item');
    await expect.poll(() => items.count()).toBe(2);
    expect(await items.first().textContent()).toContain('写周报');
    await keepScreenshot(page, 'chat-conversations');
    await items.nth(1).locator('.conversation-open').click();
    const done = page.getByTestId('action-card').filter({ hasText: '准备季度汇报' });
    await expect.poll(() => done.getAttribute('data-status')).toBe('done');
    expect(await page.getByTestId('version-count').allTextContents()).toEqual(['1/2', '1/2']);
    expect(await page.getByTestId('chat-question').first().textContent()).toContain('你好');

    await done.getByRole('button', { name: '撤销' }).click();
    await expect.poll(() => done.getAttribute('data-status')).toBe('undone');
    await page.locator('.task-item', { hasText: '准备季度汇报' }).waitFor({ state: 'detached' });
  });

  it('finds a conversation by title, renames it, exports it as Markdown and deletes it', async () => {
    const items = page.getByTestId('conversation-item');
    await page.getByRole('searchbox', { name: '搜索对话标题' }).fill('周报');
    await expect.poll(() => items.count()).toBe(1);
    await items.first().getByRole('button', { name: /^重命名/ }).click();
    const title = items.first().getByRole('textbox', { name: '对话标题' });
    await title.fill('本周周报');
    await title.press('Enter');
    await expect.poll(() => items.first().textContent()).toContain('本周周报');

    const file = join(exports, '本周周报.md');
    await host.answerDialog(file);
    await items.first().getByRole('button', { name: '导出 本周周报' }).click();
    await expect.poll(() => existsSync(file)).toBe(true);
    expect(readFileSync(file, 'utf8')).toContain('新建任务 写周报');

    await items.first().getByRole('button', { name: '删除 本周周报' }).click();
    await page.getByRole('dialog').getByRole('button', { name: '删除' }).click();
    await page.getByRole('searchbox', { name: '搜索对话标题' }).fill('');
    await expect.poll(() => items.count()).toBe(1);
    expect(await items.first().textContent()).not.toContain('本周周报');
    expect(pageErrors).toEqual([]);
  });
});
