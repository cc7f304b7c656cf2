import { describe, expect, it } from 'vitest';
import type { AssistantSetup, ProviderModels } from '../types';
import { modelGroups, needsSetup } from './assistantSetup';

const setup = (patch: Partial<AssistantSetup>, ollama: Partial<AssistantSetup['ollama']> = {}): AssistantSetup => ({
  ok: true,
  ready: true,
  provider: 'openai',
  model: 'gpt-4.1-mini',
  base_url: 'https://api.openai.com/v1',
  reason: null,
  ...patch,
  ollama: { reachable: false, base_url: 'http://127.0.0.1:11434', models: [], ...ollama },
});

describe('assistant setup', () => {
  it.each([
    ['a ready provider', setup({}), false],
    ['no key', setup({ ready: false, reason: 'no_key' }), true],
    ['Ollama not listening', setup({ provider: 'ollama', ready: false, reason: 'unreachable' }), true],
    ['an installed Ollama model, named without its tag', setup({ provider: 'ollama', model: 'qwen3' }, { reachable: true, models: ['qwen3:latest'] }), false],
    ['an Ollama model that is not installed', setup({ provider: 'ollama', model: 'qwen3' }, { reachable: true, models: ['fake-model'] }), true],
    ['an Ollama that lists no model at all', setup({ provider: 'ollama', model: 'qwen3' }, { reachable: true, models: [] }), false],
  ])('%s: setup needed %s', (_, given, expected) => {
    expect(needsSetup(given)).toBe(expected);
  });

  it('lists the installed models, the recent ones not among them, and a local Ollama beside another provider', () => {
    const list: ProviderModels = { ok: true, provider: 'openai', model: 'gpt-4.1-mini', models: ['gpt-4.1-mini', 'gpt-4.1'], recent: ['gpt-4.1', 'o4-mini'] };
    const groups = modelGroups(setup({}, { reachable: true, models: ['qwen3:8b'] }), list);
    expect(groups.map((g) => [g.label, g.provider, g.baseUrl, g.models])).toEqual([
      ['可用模型', 'openai', 'https://api.openai.com/v1', ['gpt-4.1-mini', 'gpt-4.1']],
      ['最近使用', 'openai', 'https://api.openai.com/v1', ['o4-mini']],
      ['本机 Ollama', 'ollama', 'http://127.0.0.1:11434', ['qwen3:8b']],
    ]);
    expect(modelGroups(setup({ provider: 'ollama', base_url: 'http://127.0.0.1:9' }, { reachable: true, models: ['a'] }), null).map((g) => g.label)).toEqual(['已安装']);
  });
});
