// The assistant's settings screen against the real program: the model
// settings with an API key that never comes back, the workspace folder,
// skills installed through a queued folder dialog, and Codex memories.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createAccount, keepScreenshot, openBrowser, type Browser } from './browser';
import { hostAvailable, startHost, type Host } from './host';

const available = hostAvailable();
if (!available) console.warn('skipping the assistant settings tests: this quillmoor has no --serve browser host');

/** One Codex session log: its working folder, a question and the final answer. */
function sessionLog(id: string, question: string) {
  const line = (type: string, payload: Record<string, unknown>) =>
    JSON.stringify({ timestamp: '2026-07-30T09:00:00Z', type, payload });
  return [
    line('session_meta', { id, cwd: '/home/lin/notebook' }),
    line('event_msg', { type: 'user_message', message: question }),
    line('event_msg', { type: 'agent_message', message: '先看看测试。', phase: 'commentary' }),
    line('event_msg', { type: 'agent_message', message: '已修好。' }),
    '',
  ].join('\n');
}

// Made afresh for every run, so that no other text can hold it by chance.
const KEY = `sk-e2e-${crypto.randomUUID().replace(/-/g, '')}`;

describe.skipIf(!available)('assistant settings with the program', () => {
  let host: Host;
  let browser: Browser;
  let page: Page;
  let folders: string;
  const pageErrors: string[] = [];
  // Every answer of the bridge that the page received, read as text.
  const answers: Promise<string>[] = [];

  const openScreen = async () => {
    await page.locator('.sidebar').getByRole('button', { name: '助手与模型', exact: true }).click();
    await page.getByRole('heading', { name: '助手与模型' }).waitFor();
    await page.getByLabel('服务商', { exact: true }).waitFor();
  };
  const keyStatus = () => page.getByTestId('api-key-status').textContent();
  const outcome = () => page.locator('.agent-outcome').textContent();
  const save = () => page.getByRole('button', { name: '保存设置' }).click();
  const dataFile = (...parts: string[]) => readFileSync(join(host.dataDir, ...parts), 'utf8');
  const callInPage = (name: string, ...args: unknown[]) =>
    page.evaluate(([n, a]) => (window as any).quillmoor.api[n as string](...(a as unknown[])), [name, args] as const);

  beforeAll(async () => {
    folders = mkdtempSync(join(tmpdir(), 'quillmoor-e2e-folders-'));
    // The program's default Codex folder: an empty one of ours, never the user's own.
    process.env.CODEX_HOME = join(folders, 'no-codex');
    host = await startHost();
    browser = await openBrowser({ width: 1280, height: 800 });
    page = browser.page;
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('response', (response) => {
      if (response.url().includes('/__quillmoor/bridge')) answers.push(response.text().catch(() => ''));
    });
    await page.goto(host.url);
    await page.getByRole('heading', { name: '创建本机账号' }).waitFor();
    await createAccount(page);
    await page.locator('#new-task-input').waitFor();
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
    if (folders) rmSync(folders, { recursive: true, force: true });
  });

  it('refuses out-of-range numbers in the form without calling the program', async () => {
    await openScreen();
    expect(await keyStatus()).toBe('未设置 API Key');
    const before = dataFile('agent_config.toml');
    await page.getByLabel('温度（0–2）', { exact: true }).fill('3');
    await page.getByLabel(/最多条目/).fill('12.5');
    await save();
    await expect.poll(() => page.locator('.field-error').allTextContents()).toEqual(['温度需在 0 到 2 之间', '上下文条目数需在 5 到 100 之间（整数）']);
    expect(dataFile('agent_config.toml')).toBe(before);
  });

  it('stores the settings and a key that never comes back', async () => {
    await page.getByLabel('服务商', { exact: true }).selectOption('compatible');
    // A loopback address nobody listens on: the connection test must fail at once.
    await page.getByLabel('Base URL', { exact: true }).fill('https://127.0.0.1:9/v1');
    await page.getByRole('textbox', { name: '模型', exact: true }).fill('e2e-model');
    await page.getByLabel('温度（0–2）', { exact: true }).fill('1.2');
    await page.getByLabel(/最多条目/).fill('12');
    await page.getByLabel('推理强度', { exact: true }).selectOption('high');
    await page.getByLabel('权限', { exact: true }).selectOption('read_only');
    await page.getByLabel('联网搜索与网页读取', { exact: true }).check();
    await page.getByRole('group', { name: '回答时参考' }).getByLabel('工作记录', { exact: true }).uncheck();
    await page.getByLabel(/自定义指令/).fill('  回答要简短  ');
    await page.getByLabel('API Key', { exact: true }).fill(`  ${KEY}  `);
    expect(await keyStatus()).toBe('保存后设置 API Key');
    const sentFrom = answers.length;
    await save();

    await expect.poll(keyStatus).toBe('已设置 API Key（不会显示）');
    expect(await page.getByLabel('API Key', { exact: true }).inputValue()).toBe('');
    const config = dataFile('agent_config.toml');
    for (const line of ['provider = "compatible"', 'model = "e2e-model"', 'temperature = 1.2', 'reasoning_effort = "high"', 'permission_mode = "read_only"', 'enable_web_tools = true', 'max_context_items = 12', 'custom_instructions = "回答要简短"', 'include_records = false']) {
      expect(config).toContain(line);
    }

    // The failed connection test shows the program's own message.
    await page.getByRole('button', { name: '测试连接' }).click();
    await expect.poll(outcome).toContain('无法连接模型服务');

    // A fresh page reads everything back, the key only as "set".
    await page.reload();
    await openScreen();
    expect(await page.getByRole('textbox', { name: '模型', exact: true }).inputValue()).toBe('e2e-model');
    expect(await page.getByLabel('Base URL', { exact: true }).inputValue()).toBe('https://127.0.0.1:9/v1');
    expect(await page.getByLabel('温度（0–2）', { exact: true }).inputValue()).toBe('1.2');
    expect(await page.getByLabel(/自定义指令/).inputValue()).toBe('回答要简短');
    expect(await page.getByRole('group', { name: '回答时参考' }).getByLabel('工作记录', { exact: true }).isChecked()).toBe(false);
    expect(await keyStatus()).toBe('已设置 API Key（不会显示）');
    await keepScreenshot(page, 'assistant-settings');

    await page.getByRole('button', { name: '检查配置' }).click();
    await expect.poll(outcome).toContain('配置检查通过');
    for (const name of ['get_ai_settings', 'get_agent_config', 'diagnose_agent_config', 'test_ai_connection', 'get_state']) {
      answers.push(callInPage(name).then((result) => JSON.stringify(result)));
    }

    // The key went out once, in the saving call; no answer, page or plain file holds it.
    const received = await Promise.all(answers.slice(sentFrom));
    expect(received.length).toBeGreaterThan(5);
    expect(received.filter((text) => text.includes(KEY))).toEqual([]);
    const values = await page.locator('input, textarea').evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value));
    expect(values.filter((v) => v.includes(KEY))).toEqual([]);
    expect(await page.content()).not.toContain(KEY);
    expect(config).not.toContain(KEY);
    expect(dataFile('data', 'notes.json')).not.toContain(KEY);
  });

  it('clears the stored key', async () => {
    await page.getByLabel('清除已保存的 Key', { exact: true }).check();
    expect(await keyStatus()).toBe('保存后删除已保存的 API Key');
    await save();
    await expect.poll(keyStatus).toBe('未设置 API Key');
    await page.getByRole('button', { name: '检查配置' }).click();
    await expect.poll(outcome).toContain('未配置 API Key');
  });

  it('chooses the workspace folder and lists its instruction files', async () => {
    const workspace = join(folders, 'workspace');
    mkdirSync(join(workspace, 'docs'), { recursive: true });
    writeFileSync(join(workspace, 'AGENTS.md'), '# 工作约定\n');
    writeFileSync(join(workspace, 'docs', 'agents.md'), '不在工作区根目录\n');
    expect(await page.getByTestId('no-instructions').textContent()).toBe('未选择工作区文件夹');

    await host.answerDialog(workspace);
    await page.getByRole('button', { name: '选择…' }).first().click();
    await expect.poll(() => page.getByTestId('workspace-root').textContent()).toBe(workspace);
    const files = page.getByRole('list', { name: '工作区指令文件' }).locator('li');
    await expect.poll(() => files.count()).toBe(1);
    expect(await files.first().textContent()).toBe(` AGENTS.md${join(workspace, 'AGENTS.md')}`);
  });

  it('installs a skill through the folder dialog, turns it off and removes it', async () => {
    const source = join(folders, 'weekly');
    mkdirSync(source);
    writeFileSync(join(source, 'SKILL.md'), '---\nname: "周报助手"\ndescription: 把本周记录整理成周报\n---\n按项目分组。\n');
    const empty = join(folders, 'empty');
    mkdirSync(empty);
    const install = page.getByRole('button', { name: '从文件夹安装…' });

    await host.answerDialog(empty);
    await install.click();
    await expect.poll(() => page.locator('.notice-error').last().textContent()).toContain('所选目录中没有 SKILL.md');

    await host.answerDialog(source);
    await install.click();
    const item = page.locator('.skill-item', { hasText: '周报助手' });
    await item.waitFor();
    expect(await item.textContent()).toContain('把本周记录整理成周报');
    const toggle = page.getByLabel('启用 周报助手', { exact: true });
    expect(await toggle.isChecked()).toBe(true);
    const id = (await item.getAttribute('data-skill-id')) ?? '';
    // A name without ASCII letters or digits gives the plain "skill" stem.
    expect(id).toMatch(/^skill-[0-9a-f]{8}$/);
    expect(readFileSync(join(host.dataDir, 'agent_skills', id, 'SKILL.md'), 'utf8')).toContain('按项目分组。');
    expect(dataFile('agent_config.toml')).toContain(`enabled_skills = ["${id}"]`);

    await toggle.uncheck();
    await expect.poll(() => dataFile('agent_config.toml')).toContain('enabled_skills = []');
    expect(await toggle.isChecked()).toBe(false);

    await page.getByRole('button', { name: '删除 周报助手' }).click();
    await page.getByRole('dialog').getByRole('button', { name: '删除' }).click();
    await expect.poll(() => page.locator('.skill-item').count()).toBe(0);
    expect(await page.locator('.empty', { hasText: '还没有安装 Skill' }).count()).toBe(1);
    expect(pageErrors).toEqual([]);
  });

  it('imports the chosen Codex session and clears the memories', async () => {
    const codex = join(folders, 'codex');
    const ids = ['5f0c8a52-1b7e-4c1a-9d0e-1a2b3c4d5e6f', '0b9e2d11-77aa-4f3b-8c55-6e7f8091a2b3'];
    mkdirSync(join(codex, 'sessions', '2026', '07', '30'), { recursive: true });
    ids.forEach((id, at) =>
      writeFileSync(join(codex, 'sessions', '2026', '07', '30', `rollout-2026-07-30-${id}.jsonl`), sessionLog(id, `问题 ${at + 1}`)),
    );
    writeFileSync(
      join(codex, 'session_index.jsonl'),
      ids.map((id, at) => JSON.stringify({ id, thread_name: ` 会话 ${at + 1} `, updated_at: `2026-07-30 1${at}:00:00` })).join('\n'),
    );
    const memories = page.locator('section.memories');

    await host.answerDialog(codex);
    await memories.getByRole('button', { name: '选择…' }).click();
    await expect.poll(() => memories.getByTestId('codex-root').textContent()).toBe(codex);
    const titles = memories.locator('.session-title');
    await expect.poll(() => titles.allTextContents().then((t) => t.sort())).toEqual(['会话 1', '会话 2']);

    await memories.getByLabel('会话 2').check();
    await expect.poll(() => memories.getByTestId('memory-summary').textContent()).toContain('已选择 1 个会话');
    await memories.getByRole('button', { name: '导入' }).click();
    await expect.poll(() => memories.getByTestId('memory-summary').textContent()).toContain('已导入 1 个');
    expect(await memories.getByRole('list', { name: '已导入的 Codex 记忆' }).textContent()).toContain('会话 2');
    expect(await memories.getByRole('progressbar').count()).toBe(0);
    await memories.scrollIntoViewIfNeeded();
    await keepScreenshot(page, 'assistant-memories');

    // The choice starts from what is imported; one that leaves it out says so first.
    await memories.getByLabel('会话 1').check();
    await memories.getByLabel('会话 2').uncheck();
    await expect.poll(() => memories.getByTestId('memory-summary').textContent()).toContain('已选择 1 个会话');
    await memories.getByRole('button', { name: '导入' }).click();
    await page.getByRole('dialog').getByText('将移除 1 个已导入的记忆').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: '取消' }).click();
    expect(await memories.getByRole('list', { name: '已导入的 Codex 记忆' }).textContent()).toContain('会话 2');

    await memories.getByRole('button', { name: '清除' }).click();
    await page.getByRole('dialog').getByRole('button', { name: '清除' }).click();
    await expect.poll(() => memories.getByTestId('memory-summary').textContent()).toContain('已导入 0 个');
    expect(await memories.getByLabel('会话 2').isChecked()).toBe(false);
    expect(pageErrors).toEqual([]);
  });
});
