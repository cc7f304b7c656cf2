import { describe, expect, it } from 'vitest';
import { explainFailure } from './chatErrors';

const CURL = "Failed to connect to 127.0.0.1 port 18435 after 0 ms: Couldn't connect to server";

describe('why an answer failed', () => {
  // [message, provider, kind, headline, detail]
  it.each([
    [`无法连接模型服务：${CURL}`, 'ollama', 'ollama_down', '无法连接模型服务', CURL],
    [`无法连接模型服务：${CURL}`, 'compatible', 'network', '无法连接模型服务', CURL],
    ["Failed to connect to 127.0.0.1 port 11434 after 0 ms: Couldn't connect to server", '', 'ollama_down', '无法连接 Ollama', "Failed to connect to 127.0.0.1 port 11434 after 0 ms: Couldn't connect to server"],
    ['网络连接失败', 'deepseek', 'network', '网络连接失败', ''],
    ['模型或 Base URL 不存在：model "qwen9" not found, try pulling it first', 'ollama', 'no_model', '模型或 Base URL 不存在', 'model "qwen9" not found, try pulling it first'],
    ['请填写模型名称', 'openai', 'no_model', '请填写模型名称', ''],
    ['API Key 无效或已过期：Incorrect API key provided: sk-***', 'openai', 'key', 'API Key 无效或已过期', 'Incorrect API key provided: sk-***'],
    ['当前 API Key 没有访问该模型的权限', 'openai', 'key', '当前 API Key 没有访问该模型的权限', ''],
    ['请先在设置中填写 API Key', 'anthropic', 'key', '请先在设置中填写 API Key', ''],
    ['API 请求失败（HTTP 401）', 'compatible', 'key', 'API 请求失败（HTTP 401）', ''],
    ['模型服务响应超时', 'ollama', 'timeout', '模型服务响应超时', ''],
    ['请求过于频繁或账户额度不足：Rate limit reached for requests', 'openai', 'busy', '请求过于频繁或账户额度不足', 'Rate limit reached for requests'],
    ['模型流式响应中断：transfer closed with outstanding read data remaining', 'openai', 'other', '模型流式响应中断', 'transfer closed with outstanding read data remaining'],
    ['操作失败：任务不存在', '', 'other', '操作失败：任务不存在', ''],
  ])('%s (%s)', (message, provider, kind, headline, detail) => {
    const view = explainFailure(message, provider);
    expect(view).toMatchObject({ kind, headline, detail });
  });

  it.each([
    [`无法连接模型服务：${CURL}`, 'ollama', '请确认 Ollama 已启动（ollama serve）'],
    ['模型或 Base URL 不存在：model "x" not found', 'ollama', '在 助手与模型 中选择已安装的模型'],
    ['API Key 无效或已过期', 'openai', '检查 API Key'],
    [`无法连接模型服务：${CURL}`, 'openai', 'Base URL 和网络连接'],
    ['操作失败', '', ''],
  ])('tells what to do next about "%s"', (message, provider, next) => {
    const view = explainFailure(message, provider);
    if (next) expect(view.next).toContain(next);
    else expect(view.next).toBe('');
  });
});
