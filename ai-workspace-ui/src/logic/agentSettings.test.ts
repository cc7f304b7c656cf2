import { describe, expect, it } from 'vitest';
import {
  droppedByImport,
  formChanged,
  formFromConfig,
  payloadFromForm,
  shownSelection,
  withProvider,
  type AgentSettingsForm,
} from './agentSettings';
import type { AgentConfigView } from '../types';

const view = (): AgentConfigView => ({
  profile: 'user',
  model: { provider: 'deepseek', base_url: 'https://llm.example/v1', model: 'deepseek-chat', temperature: 0.7, reasoning_effort: 'high' },
  agent: {
    approval_policy: 'always',
    permission_mode: 'work_write',
    enable_actions: true,
    workspace_root: '/home/lin/work',
    enable_web_tools: false,
    enabled_skills: ['weekly-1a2b3c4d'],
    max_context_items: 40,
    context_char_budget: 16000,
    custom_instructions: '回答要简短',
  },
  context: { include_tasks: true, include_records: false, include_projects: true, include_focus: true, include_agent_memories: false },
  api_key_configured: true,
  config_path: '/data/agent_config.toml',
});

const edit = (patch: Partial<AgentSettingsForm>): AgentSettingsForm => ({ ...formFromConfig(view()), ...patch });

describe('settings form and payload', () => {
  it('an untouched form sends back what the program holds, without the folder, the skills or any key', () => {
    const result = payloadFromForm(formFromConfig(view()));
    const v = view();
    expect(result.payload).toEqual({
      model: v.model,
      agent: {
        approval_policy: 'always',
        permission_mode: 'work_write',
        enable_actions: true,
        enable_web_tools: false,
        max_context_items: 40,
        context_char_budget: 16000,
        custom_instructions: '回答要简短',
      },
      context: v.context,
    });
    expect(formChanged(formFromConfig(v), v)).toBe(false);
  });

  it.each([
    ['a typed key is sent trimmed', { api_key: '  sk-test-123  ' }, { api_key: 'sk-test-123' }],
    ['a typed key wins over clearing', { api_key: 'sk-new', clear_api_key: true }, { api_key: 'sk-new' }],
    ['blanks keep the stored key', { api_key: '   ' }, {}],
    ['clearing without a typed key deletes it', { api_key: ' ', clear_api_key: true }, { clear_api_key: true }],
  ])('key: %s', (_name, patch, expected) => {
    const { payload } = payloadFromForm(edit(patch));
    expect({ api_key: payload?.api_key, clear_api_key: payload?.clear_api_key }).toEqual({
      api_key: undefined,
      clear_api_key: undefined,
      ...expected,
    });
  });

  it('numbers typed as text become numbers, address and model trimmed', () => {
    const { payload } = payloadFromForm(
      edit({ temperature: ' 1.25 ', max_context_items: '12', context_char_budget: ' 4000', base_url: ' https://x.example/v1 ', model: ' m ' }),
    );
    expect(payload?.model).toMatchObject({ temperature: 1.25, base_url: 'https://x.example/v1', model: 'm' });
    expect(payload?.agent).toMatchObject({ max_context_items: 12, context_char_budget: 4000 });
  });

  it.each([
    ['temperature', { temperature: '2.5' }],
    ['temperature', { temperature: '-0.1' }],
    ['temperature', { temperature: '' }],
    ['temperature', { temperature: '0,7' }],
    ['max_context_items', { max_context_items: '4' }],
    ['max_context_items', { max_context_items: '12.5' }],
    ['max_context_items', { max_context_items: '101' }],
    ['context_char_budget', { context_char_budget: '3999' }],
    ['context_char_budget', { context_char_budget: '48001' }],
    ['custom_instructions', { custom_instructions: '字'.repeat(4001) }],
  ] as const)('refuses %s out of range: %j', (field, patch) => {
    const result = payloadFromForm(edit(patch));
    expect(result.payload).toBeUndefined();
    expect(Object.keys(result.errors ?? {})).toEqual([field]);
  });

  it('accepts the limits themselves', () => {
    const result = payloadFromForm(
      edit({ temperature: '2', max_context_items: '100', context_char_budget: '48000', custom_instructions: `  ${'字'.repeat(4000)}  ` }),
    );
    expect(result.errors).toBeUndefined();
    expect(result.payload?.agent.custom_instructions).toHaveLength(4000);
  });

  it('full access sends the trusted approval policy whatever was picked', () => {
    const { payload } = payloadFromForm(edit({ permission_mode: 'full_access', approval_policy: 'always' }));
    expect(payload?.agent).toMatchObject({ permission_mode: 'full_access', approval_policy: 'trusted' });
  });

  it('a new provider leaves address and model to that provider; the saved one brings its own back', () => {
    const saved = view().model;
    const form = { ...formFromConfig(view()), model: 'typed-but-unsaved' };
    expect(withProvider(form, 'deepseek', saved)).toBe(form);
    const moved = withProvider(form, 'ollama', saved);
    expect(moved).toMatchObject({ provider: 'ollama', base_url: '', model: '' });
    expect(payloadFromForm(moved).payload?.model).toMatchObject({ provider: 'ollama', base_url: '', model: '' });
    expect(withProvider(moved, 'deepseek', saved)).toMatchObject({ provider: 'deepseek', base_url: saved.base_url, model: saved.model });
  });

  it.each([
    ['nothing', {}, true, false],
    ['a typed key', { api_key: 'k' }, true, true],
    ['clearing a stored key', { clear_api_key: true }, true, true],
    ['clearing when none is stored', { clear_api_key: true }, false, false],
    ['a context source', { context: { ...view().context, include_records: true } }, true, true],
  ])('counts as changed: %s', (_name, patch, configured, changed) => {
    expect(formChanged(edit(patch), { ...view(), api_key_configured: configured })).toBe(changed);
  });

  it('a picked approval policy that full access overrides changes nothing', () => {
    const v = view();
    v.agent = { ...v.agent, permission_mode: 'full_access', approval_policy: 'trusted' };
    expect(formChanged({ ...formFromConfig(v), approval_policy: 'always' }, v)).toBe(false);
  });
});

describe('the Codex session choice', () => {
  const session = (id: string) => ({ id, title: id, updated_at: '', source_path: `/x/${id}.jsonl` });
  const memory = (id: string) => ({ id, title: id, workspace: '', updated_at: '' });
  const state = {
    selected_session_ids: [] as string[],
    items: [memory('b'), memory('gone')],
    available_items: [session('a'), session('b'), session('c')],
    count: 2,
  };

  it('starts from what is imported now, and tells what an import of a choice would drop', () => {
    expect(shownSelection(state)).toEqual(['b']);
    expect(shownSelection({ ...state, selected_session_ids: ['c'] })).toEqual(['c']);
    expect(droppedByImport(state, [])).toBe(0); // the newest sessions, nothing chosen
    expect(droppedByImport(state, ['b', 'c'])).toBe(1);
    expect(droppedByImport({ ...state, count: 40 }, ['c'])).toBe(40); // also the ones not listed
  });
});
