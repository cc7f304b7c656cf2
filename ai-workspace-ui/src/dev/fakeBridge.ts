// A rough in-memory stand-in for the program, for working on the page in a
// plain browser during development (`npm run dev`, open with ?fake). It is
// loaded only by the development server and never reaches the built page.
import type { AuthState, PublicState, Todo } from '../types';
import { nowText } from '../logic/time';
import { fakeAgentCalls } from './fakeAgentSettings';
import { fakeConversationCalls } from './fakeConversations';

const uid = () => crypto.randomUUID();

const PICTURE =
  'data:image/svg+xml;base64,' +
  btoa(
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200"><defs><linearGradient id="g" x1="0" x2="1" y1="0" y2="1"><stop offset="0" stop-color="#9fd3b8"/><stop offset="1" stop-color="#2f7d5b"/></linearGradient></defs><rect width="320" height="200" fill="url(#g)"/><circle cx="240" cy="60" r="28" fill="#fbf8f0" opacity=".8"/></svg>',
  );

function failure(message: string): never {
  throw new Error(message);
}

let mcpPermission: 'off' | 'read' | 'write' = 'write';

export function installFakeBridge() {
  const today = nowText();
  let history: unknown[] = [];
  const jobs = new Map<string, { full: string; rest: string; stopped: boolean }>();
  const state: PublicState = {
    schema_version: 2,
    user: { id: uid(), name: 'Quillmoor打工人', avatar: '', created_at: today, updated_at: today },
    memo: '',
    todos: [],
    work_records: [],
    last_saved: today,
    settings: {
      always_on_top: false,
      startup_enabled: false,
      offwork_time: '18:30',
      theme: 'classic',
      data_file: '/home/me/.local/share/QuillmoorNotebook/data/notes.json',
      backup_dir: '/home/me/.local/share/QuillmoorNotebook/backups',
    },
    work_status_options: ['热血打工中', '陷入牛思'],
    current_work_status: '热血打工中',
    current_status_image: PICTURE,
    projects: [],
    focus_sessions: [],
    metrics: { total: 0, completed: 0, pending: 0 },
  };
  let account: { name: string; email: string; password: string } | null = null;
  let auth: AuthState = { authenticated: false, has_account: false, user: null };

  const snapshot = (): PublicState => {
    state.last_saved = nowText();
    const done = state.todos.filter((t) => t.done).length;
    state.metrics = { total: state.todos.length, completed: done, pending: state.todos.length - done };
    for (const p of state.projects) {
      if (p.tasks.length) {
        p.progress = Math.round((p.tasks.filter((t) => t.done).length / p.tasks.length) * 100);
        p.taskCount = p.tasks.length;
      }
    }
    return structuredClone(state);
  };
  const authState = () => structuredClone(auth);
  const signIn = () => {
    auth = {
      authenticated: true,
      has_account: true,
      user: { id: 'u1', name: account!.name, email: account!.email, created_at: today, last_login_at: nowText(), avatar: '' },
    };
    state.user.name = account!.name;
  };
  const todo = (id: unknown) => state.todos.find((t) => t._id === id) ?? failure('任务不存在');

  const api: Record<string, (...args: any[]) => unknown> = {
    ...fakeAgentCalls(),
    ...fakeConversationCalls(),
    get_state: () => snapshot(),
    get_state_version: () => ({ version: 1, outside_version: 0, notices: [] }),
    get_mcp_settings: () => ({ permission: mcpPermission, program: '/usr/bin/quillmoor' }),
    update_mcp_permission: (permission: 'off' | 'read' | 'write') => {
      mcpPermission = permission;
      return { permission, program: '/usr/bin/quillmoor' };
    },
    mcp_call_tool: () => ({ invalid: '演示模式没有外部工具' }),
    get_auth_state: () => authState(),
    register_account: (p: any) => {
      if (account) return { ok: false, error: '本机已存在账号，请直接登录', state: authState() };
      if (String(p.name ?? '').trim().length < 2) return { ok: false, error: '显示名称至少需要 2 个字符', state: authState() };
      if (!/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(String(p.email ?? '').trim()))
        return { ok: false, error: '请输入有效的邮箱地址', state: authState() };
      if (String(p.password ?? '').length < 8) return { ok: false, error: '密码至少需要 8 个字符', state: authState() };
      account = { name: p.name.trim(), email: p.email.trim().toLowerCase(), password: p.password };
      signIn();
      return { ok: true, state: authState() };
    },
    login_account: (p: any) => {
      if (!account || account.email !== String(p.email).trim().toLowerCase() || account.password !== p.password)
        return { ok: false, error: '邮箱或密码不正确', state: authState() };
      signIn();
      return { ok: true, state: authState() };
    },
    logout_account: () => {
      auth = { authenticated: false, has_account: !!account, user: null };
      return { ok: true, state: authState() };
    },
    update_account: (p: any) => {
      if (p.name) account!.name = String(p.name).trim();
      if (p.new_password) {
        if (p.current_password !== account!.password) return { ok: false, error: '当前密码不正确', state: authState() };
        account!.password = p.new_password;
      }
      signIn();
      return { ok: true, state: authState() };
    },
    choose_account_avatar: () => ({ ok: true, state: authState() }),
    remove_account_avatar: () => ({ ok: true, state: authState() }),
    save_memo: (text: string) => {
      state.memo = text;
      return snapshot();
    },
    add_todo: (p: any) => {
      const text = String(p.text ?? '').trim();
      if (!text) failure('任务内容不能为空');
      const t: Todo = {
        id: uid(), _id: '', title: text, text, status: 'pending', done: false, priority: p.priority ?? '中',
        created_at: nowText(), completed_at: '', done_at: '', order: state.todos.length, note: p.note ?? '',
        remind_at: p.remind_at ?? '', reminded: false, repeat: p.repeat ?? 'none', tags: p.tags ?? [],
        pinned: !!p.pinned, project_id: p.project_id ?? '', ...(p.repeat_rule ? { repeat_rule: String(p.repeat_rule) } : {}),
      };
      t._id = t.id;
      state.todos.push(t);
      return snapshot();
    },
    update_todo: (id: string, patch: any) => {
      const t = todo(id);
      Object.assign(t, patch, { id: t.id, _id: t._id });
      if ('title' in patch) t.text = t.title = String(patch.title).trim();
      if ('done' in patch) {
        t.status = t.done ? 'completed' : 'pending';
        t.completed_at = t.done_at = t.done ? t.completed_at || nowText() : '';
      }
      return snapshot();
    },
    reorder_todos: (ids: string[]) => {
      if (new Set(ids).size !== ids.length) failure('任务排序中存在重复项');
      ids.forEach((id, i) => (todo(id).order = i));
      return snapshot();
    },
    delete_todo: (id: string) => {
      todo(id);
      state.todos = state.todos.filter((t) => t._id !== id);
      return snapshot();
    },
    clear_completed: () => {
      state.todos = state.todos.filter((t) => !t.done);
      return snapshot();
    },
    restore_todos: (entries: { index: number; todo: Todo }[]) => {
      if (entries.some((e) => state.todos.some((t) => t._id === e.todo._id))) failure('任务已存在');
      for (const e of [...entries].sort((a, b) => a.index - b.index)) state.todos.splice(e.index, 0, structuredClone(e.todo));
      return snapshot();
    },
    add_work_record: (p: any) => {
      const content = String(p.content ?? '').trim();
      if (!content) failure('工作记录内容不能为空');
      const at = nowText();
      state.work_records.push({ id: uid(), tags: [], category: '未分类', project_id: '', ...p, content, created_at: at, updated_at: at, time: at });
      return snapshot();
    },
    update_work_record: (id: string, patch: any) => {
      const r = state.work_records.find((x) => x.id === id) ?? failure('工作记录不存在');
      Object.assign(r, patch, { id, updated_at: nowText() });
      return snapshot();
    },
    delete_work_record: (id: string) => {
      const before = state.work_records.length;
      state.work_records = state.work_records.filter((r) => r.id !== id);
      if (before === state.work_records.length) failure('工作记录不存在');
      return snapshot();
    },
    add_project: (p: any) => {
      if (!String(p.name ?? '').trim()) failure('项目名称不能为空');
      const at = nowText();
      state.projects.push({
        id: uid(), description: '', goal: '', progress: 0, tasks: [], taskCount: 0, deadline: '', created_at: at,
        updated_at: at, ...p, status: p.status === '进行中' ? '进行中' : '规划中', name: p.name.trim(),
      });
      return snapshot();
    },
    update_project: (id: string, patch: any) => {
      const p = state.projects.find((x) => x.id === id) ?? failure('项目不存在');
      Object.assign(p, patch, { id, updated_at: nowText() });
      p.tasks = p.tasks.map((t, i) => ({ id: t.id ?? uid(), order: i, ...t }));
      return snapshot();
    },
    delete_project: (id: string) => {
      state.projects = state.projects.filter((p) => p.id !== id);
      return snapshot();
    },
    set_work_status: (s: string) => {
      if (!state.work_status_options.includes(s.trim())) failure('状态不存在');
      state.current_work_status = s.trim();
      state.current_status_image = state.work_status_options.indexOf(s) < 2 ? PICTURE : '';
      return snapshot();
    },
    add_work_status: async (name: string) => {
      if (!name.trim()) failure('状态名称不能为空');
      await new Promise((r) => setTimeout(r, 600));
      if (!state.work_status_options.includes(name)) state.work_status_options.push(name.trim());
      state.current_work_status = name.trim();
      state.current_status_image = PICTURE;
      return snapshot();
    },
    remove_work_status: (s: string) => {
      if (s === '热血打工中' || s === '陷入牛思') failure('默认状态不能删除');
      state.work_status_options = state.work_status_options.filter((o) => o !== s);
      if (state.current_work_status === s) state.current_work_status = state.work_status_options[0];
      return snapshot();
    },
    update_settings: (patch: any) => {
      for (const key of ['always_on_top', 'offwork_time', 'theme', 'startup_enabled'] as const)
        if (key in patch) (state.settings as any)[key] = patch[key];
      return snapshot();
    },
    complete_focus_session: (minutes: number, task: string) => {
      const at = nowText();
      state.focus_sessions.push({ started_at: at, ended_at: at, minutes: Math.max(1, Math.trunc(minutes)), task: task || '专注工作' });
      return snapshot();
    },
    generate_daily_report: () =>
      [`AI 日报｜${today.slice(0, 10)}`, '', '今日完成', '- 暂无已勾选完成项', '', '工作记录', '- 暂无新增记录'].join('\n'),
    create_backup: () => ({ ok: true, backup_dir: state.settings.backup_dir, last_saved: nowText() }),
    export_data: () => new Promise((r) => setTimeout(() => r(true), 800)),
    export_diagnostics: () => ({ ok: false, cancelled: true }),
    restore_data: () => failure('这不是Quillmoor记事本的数据文件'),
    open_data_folder: () => true,
    open_release_notes: () => false,
    window_action: (a: string) => a === 'maximize',
    begin_resize: () => false,
    notify_desktop: () => ({ shown: false, use_page: true }),
    notify_task_reminder: () => ({ shown: false, use_page: true }),
    save_markdown_file: (name: string) => ({ ok: true, filename: String(name) }),
    get_copilot_history: () => history,
    save_copilot_history: (p: any) => {
      history = (p?.messages ?? []).slice(-100);
      return true;
    },
    clear_copilot_history: () => {
      history = [];
      return true;
    },
    // Echoes the question back a few characters per poll.
    start_copilot_stream: (p: any) => {
      const question = String(p?.messages?.at(-1)?.content ?? '');
      const id = uid();
      const full = `你问的是：${question}\n\n这是开发用的假回答，**不会**连接模型。`;
      jobs.set(id, { full, rest: full, stopped: false });
      return { ok: true, job_id: id };
    },
    poll_copilot_stream: (id: string) => {
      const job = jobs.get(id);
      if (!job) return { ok: false, error: '对话任务已结束或不存在' };
      const piece = job.stopped ? '' : job.rest.slice(0, 4);
      job.rest = job.rest.slice(piece.length);
      const done = job.stopped || !job.rest;
      return {
        ok: true,
        chunks: piece ? [piece] : [],
        done,
        cancelled: job.stopped,
        error: '',
        actions: [],
        content: done && !job.stopped ? job.full : '',
        approval_policy: 'always',
        provider: 'fake',
        model: 'fake',
      };
    },
    cancel_copilot_stream: (id: string) => {
      const job = jobs.get(id);
      if (!job || job.stopped || !job.rest) return false;
      job.stopped = true;
      return true;
    },
  };

  const wrapped: Record<string, (...args: unknown[]) => Promise<unknown>> = {};
  for (const [name, fn] of Object.entries(api)) {
    wrapped[name] = (...args) =>
      new Promise((resolve, reject) =>
        setTimeout(async () => {
          try {
            resolve(structuredClone(await fn(...args)));
          } catch (e) {
            reject((e as Error).message);
          }
        }, 40),
      );
  }
  setTimeout(() => (window.quillmoor = { api: wrapped }), 150);
}
