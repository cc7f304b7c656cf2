// The assistant's settings, skills and Codex memories of the stand-in
// program: enough behaviour to work on the screen and to test it, nothing of
// the real checks. A Codex import runs in steps of `importStepMs`, so that its
// progress can be watched.

type Calls = Record<string, (...args: any[]) => unknown>;

const PROVIDER_DEFAULTS: Record<string, [string, string]> = {
  openai: ['https://api.openai.com/v1', 'gpt-4.1-mini'],
  anthropic: ['https://api.anthropic.com', 'claude-sonnet-4-20250514'],
  deepseek: ['https://api.deepseek.com', 'deepseek-chat'],
  compatible: ['', ''],
  ollama: ['http://127.0.0.1:11434', 'qwen3:8b'],
};

const SESSIONS = [
  { id: 'codex:5f0c8a52-1b7e-4c1a-9d0e-1a2b3c4d5e6f', title: '修复登录页的跳转', updated_at: '2026-07-30 17:12:00' },
  { id: 'codex:0b9e2d11-77aa-4f3b-8c55-6e7f8091a2b3', title: '整理周报脚本', updated_at: '2026-07-29 10:03:00' },
  { id: 'codex:c3d4e5f6-0a1b-4c2d-8e3f-4a5b6c7d8e9f', title: 'rollout-2026-07-28', updated_at: '' },
];

export function fakeAgentCalls(options: { importStepMs?: number } = {}): Calls {
  const stepMs = options.importStepMs ?? 400;
  const config = {
    profile: 'user',
    model: { provider: 'openai', base_url: PROVIDER_DEFAULTS.openai[0], model: PROVIDER_DEFAULTS.openai[1], temperature: 0.3, reasoning_effort: 'default' },
    agent: {
      approval_policy: 'always',
      permission_mode: 'work_write',
      enable_actions: true,
      workspace_root: '',
      enable_web_tools: false,
      enabled_skills: [] as string[],
      max_context_items: 40,
      context_char_budget: 16000,
      custom_instructions: '',
    },
    context: { include_tasks: true, include_records: true, include_projects: true, include_focus: true, include_agent_memories: true },
  };
  let keySet = false;
  const skills: { id: string; name: string; description: string; path: string }[] = [];
  const memory = {
    codex_root: '/home/me/.codex',
    last_sync: '',
    max_sessions: 30,
    selected: [] as string[],
    memories: [] as { id: string; title: string; workspace: string; updated_at: string }[],
  };
  const progress = { running: false, sessions_done: 0, sessions_total: 0, bytes_read: 0, bytes_total: 0 };

  const view = () => ({ ...structuredClone(config), api_key_configured: keySet, config_path: '/home/me/.local/share/QuillmoorNotebook/agent_config.toml' });
  const skillState = () => ({
    ok: true,
    items: skills.map((s) => ({ ...s, enabled: config.agent.enabled_skills.includes(s.id) })),
    workspace_instructions: config.agent.workspace_root ? [{ name: 'AGENTS.md', path: `${config.agent.workspace_root}/AGENTS.md` }] : [],
  });
  const memoryState = () => ({
    ok: true,
    codex_root: memory.codex_root,
    last_sync: memory.last_sync,
    max_sessions: memory.max_sessions,
    count: memory.memories.length,
    selected_session_ids: [...memory.selected],
    items: memory.memories.slice(0, 10),
    available_items: SESSIONS.map((s) => ({ ...s, source_path: `${memory.codex_root}/sessions/${s.id.slice(6)}.jsonl` })),
  });
  const applyKey = (p: any) => {
    if (typeof p?.api_key === 'string' && p.api_key.trim()) keySet = true;
    else if (p?.clear_api_key) keySet = false;
  };

  return {
    get_ai_settings: () => ({ ...config.model, api_key_configured: keySet }),
    get_agent_config: view,
    update_agent_config: (p: any) => {
      for (const section of ['model', 'agent', 'context'] as const) {
        if (p?.[section] && typeof p[section] === 'object') Object.assign(config[section], p[section]);
      }
      const [base, model] = PROVIDER_DEFAULTS[config.model.provider] ?? PROVIDER_DEFAULTS.openai;
      config.model.base_url ||= base;
      config.model.model ||= model;
      if (config.agent.permission_mode === 'full_access') config.agent.approval_policy = 'trusted';
      applyKey(p);
      return view();
    },
    choose_agent_workspace_folder: () => {
      config.agent.workspace_root = '/home/me/projects/notebook';
      return view();
    },
    open_agent_config: () => false,
    diagnose_agent_config: () => {
      const issues = [];
      if (!config.model.model) issues.push('未配置模型名称');
      if (!config.model.base_url) issues.push('未配置 Base URL');
      if (config.model.provider !== 'ollama' && !keySet) issues.push('未配置 API Key');
      return { ok: issues.length === 0, issues, config_path: view().config_path, provider: config.model.provider, model: config.model.model };
    },
    test_ai_connection: () =>
      keySet || config.model.provider === 'ollama'
        ? { ok: true, message: '连接成功', provider: config.model.provider, model: config.model.model }
        : { ok: false, error: '请先在设置中填写 API Key' },
    get_agent_skill_state: skillState,
    install_agent_skill: () => {
      const id = `weekly-report-${crypto.randomUUID().slice(0, 8)}`;
      skills.push({ id, name: 'Weekly Report', description: '把本周记录整理成周报', path: `/skills/${id}/SKILL.md` });
      config.agent.enabled_skills = [...config.agent.enabled_skills, id].slice(-30);
      return skillState();
    },
    set_agent_skill_enabled: (p: any) => {
      if (!skills.some((s) => s.id === p?.skill_id)) return { ok: false, error: 'Skill 不存在' };
      config.agent.enabled_skills = config.agent.enabled_skills.filter((id) => id !== p.skill_id);
      if (p.enabled) config.agent.enabled_skills.push(p.skill_id);
      return skillState();
    },
    remove_agent_skill: (id: string) => {
      const at = skills.findIndex((s) => s.id === id);
      if (at < 0) return { ok: false, error: 'Skill 不存在' };
      skills.splice(at, 1);
      config.agent.enabled_skills = config.agent.enabled_skills.filter((s) => s !== id);
      return skillState();
    },
    get_agent_memory_state: memoryState,
    choose_agent_memory_folder: () => memoryState(),
    set_agent_memory_selection: (p: any) => {
      if (!Array.isArray(p?.session_ids)) return { ok: false, error: '指定任务格式不正确' };
      memory.selected = p.session_ids.slice(0, 30).map(String).filter((id: string) => SESSIONS.some((s) => s.id === id));
      return memoryState();
    },
    sync_codex_memories: async (p: any) => {
      if (p?.session_ids != null && !Array.isArray(p.session_ids)) return { ok: false, error: '指定任务格式不正确' };
      const wanted: string[] = Array.isArray(p?.session_ids) ? p.session_ids : memory.selected;
      const chosen = SESSIONS.filter((s) => !wanted.length || wanted.includes(s.id));
      Object.assign(progress, { running: true, sessions_done: 0, sessions_total: chosen.length, bytes_read: 0, bytes_total: chosen.length * 1_048_576 });
      for (const _ of chosen) {
        await new Promise((r) => setTimeout(r, stepMs));
        progress.sessions_done += 1;
        progress.bytes_read += 1_048_576;
      }
      progress.running = false;
      memory.selected = wanted.filter((id) => chosen.some((s) => s.id === id));
      memory.memories = chosen.map((s) => ({ id: s.id, title: s.title, workspace: '/home/me/projects', updated_at: s.updated_at }));
      memory.last_sync = '2026-07-31 09:30:00';
      return { ...memoryState(), imported: chosen.length, skipped: 0 };
    },
    get_codex_import_progress: () => ({ ok: true, ...progress }),
    clear_agent_memories: (provider = 'codex') => {
      if (provider === 'codex') {
        memory.memories = [];
        memory.selected = [];
      }
      return memoryState();
    },
  };
}
