// The model and the assistant's behaviour: provider, address, model, key,
// approvals, tools, workspace folder, notebook context and own instructions.
import { useEffect, useState } from 'preact/hooks';
import { call, errorMessage } from '../../bridge';
import { Icon } from '../../components/Icon';
import {
  APPROVAL_POLICIES,
  CONTEXT_SOURCES,
  LIMITS,
  PERMISSION_MODES,
  PROVIDERS,
  REASONING_EFFORTS,
  effectiveApproval,
  formChanged,
  formFromConfig,
  keyStatus,
  payloadFromForm,
  withProvider,
  type AgentSettingsForm,
  type FormErrors,
} from '../../logic/agentSettings';
import { notify } from '../../logic/notices';
import type { AgentConfigView, ApprovalPolicy, PermissionMode, ProviderName, ReasoningEffort, Refusal } from '../../types';

type Outcome = { kind: 'ok' | 'error'; title: string; lines: string[] } | null;

/** The configuration view of an answer, or the refusal's message as a failure. */
function viewOf(result: AgentConfigView | Refusal): AgentConfigView {
  if (!result || typeof result !== 'object') throw new Error('程序返回了无法识别的结果');
  if ('ok' in result && result.ok === false) throw new Error(result.error || '操作失败');
  return result as AgentConfigView;
}

function Switch(props: { label: string; hint?: string; checked: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <label class="setting-row">
      <span class="setting-text">
        <strong>{props.label}</strong>
        {props.hint && <small class="muted">{props.hint}</small>}
      </span>
      <input
        type="checkbox"
        role="switch"
        class="switch"
        aria-label={props.label}
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.currentTarget.checked)}
      />
    </label>
  );
}

export function ModelSettings(props: { onWorkspace: (root: string) => void }) {
  const [view, setView] = useState<AgentConfigView | null>(null);
  const [form, setForm] = useState<AgentSettingsForm | null>(null);
  const [errors, setErrors] = useState<FormErrors>({});
  const [loadError, setLoadError] = useState('');
  const [pending, setPending] = useState<'' | 'save' | 'test' | 'diagnose' | 'workspace' | 'open'>('');
  const [outcome, setOutcome] = useState<Outcome>(null);

  const adopt = (next: AgentConfigView) => {
    setView(next);
    setForm(formFromConfig(next));
    setErrors({});
  };

  useEffect(() => {
    call('get_agent_config').then(viewOf).then(adopt, (reason) => setLoadError(errorMessage(reason)));
  }, []);

  // The skills beside us list the instruction files of this folder.
  const root = view?.agent.workspace_root;
  useEffect(() => {
    if (root !== undefined) props.onWorkspace(root);
  }, [root]);

  if (loadError) return <p class="error-text" role="alert">{`无法读取助手设置：${loadError}`}</p>;
  if (!view || !form) return <p class="muted">正在读取助手设置…</p>;

  const set = <K extends keyof AgentSettingsForm>(key: K, value: AgentSettingsForm[K]) => setForm({ ...form, [key]: value });
  const changed = formChanged(form, view);
  const fullAccess = form.permission_mode === 'full_access';

  /** Runs one button's work; a failure is shown beside the buttons and as a notice. */
  const attempt = async (kind: typeof pending, failureTitle: string, task: () => Promise<void>) => {
    setPending(kind);
    try {
      await task();
    } catch (reason) {
      const message = errorMessage(reason);
      setOutcome({ kind: 'error', title: failureTitle, lines: [message] });
      notify('error', message);
    } finally {
      setPending('');
    }
  };

  /** Saves the form; false when it holds errors. */
  const saveForm = async (): Promise<boolean> => {
    const result = payloadFromForm(form);
    if (result.errors) {
      setErrors(result.errors);
      notify('error', '请先改正标出的设置');
      return false;
    }
    adopt(viewOf(await call('update_agent_config', result.payload)));
    return true;
  };

  const save = () =>
    attempt('save', '保存失败', async () => {
      if (await saveForm()) {
        setOutcome(null);
        notify('success', '助手设置已保存');
      }
    });

  // The test uses what is saved: unsaved changes are saved first.
  const test = () =>
    attempt('test', '连接失败', async () => {
      if (changed && !(await saveForm())) return;
      const result = await call('test_ai_connection', {});
      if (result?.ok) {
        setOutcome({ kind: 'ok', title: '连接成功', lines: [`${result.provider} · ${result.model}`, result.message] });
      } else {
        setOutcome({ kind: 'error', title: '连接失败', lines: [result?.error || '操作失败'] });
      }
    });

  const diagnose = () =>
    attempt('diagnose', '检查失败', async () => {
      // A failed diagnosis lists its failure among the issues.
      const result = await call('diagnose_agent_config');
      const issues = result && 'issues' in result ? result.issues : [result?.ok === false ? result.error : '操作失败'];
      // Checking reads the file again, so hand edits are in force now.
      const fresh = await call('get_agent_config').then(viewOf);
      if (changed) setView(fresh);
      else adopt(fresh);
      setOutcome(
        result?.ok && 'issues' in result
          ? { kind: 'ok', title: '配置检查通过', lines: [`${result.provider ?? ''} · ${result.model ?? ''}`] }
          : { kind: 'error', title: '配置有问题', lines: issues.length ? issues : ['操作失败'] },
      );
    });

  const openFile = () =>
    attempt('open', '无法打开配置文件', async () => {
      const opened = await call('open_agent_config');
      if (opened) notify('info', '已在系统编辑器中打开配置文件');
      else setOutcome({ kind: 'error', title: '无法打开配置文件', lines: [`请手动打开：${view.config_path}`] });
    });

  const chooseWorkspace = () =>
    attempt('workspace', '无法设置工作区', async () => {
      const next = viewOf(await call('choose_agent_workspace_folder'));
      if (next.agent.workspace_root !== view.agent.workspace_root) {
        setView(next);
        notify('success', '工作区已设置');
      } else {
        notify('info', '未选择新的工作区');
      }
    });

  const clearWorkspace = () =>
    attempt('workspace', '无法清除工作区', async () => {
      setView(viewOf(await call('update_agent_config', { agent: { workspace_root: '' } })));
    });

  const field = (key: keyof FormErrors) => (errors[key] ? { 'aria-invalid': true, 'aria-describedby': `agent-${key}-error` } : {});
  const fieldError = (key: keyof FormErrors) =>
    errors[key] && (
      <small class="field-error" id={`agent-${key}-error`}>
        {errors[key]}
      </small>
    );

  return (
    <form
      class="agent-form"
      aria-label="模型与助手设置"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <section class="card settings-section" aria-labelledby="agent-model-title">
        <h2 id="agent-model-title">模型</h2>
        <div class="form-grid">
          <label class="field">
            <span>服务商</span>
            <select
              aria-label="服务商"
              value={form.provider}
              onChange={(e) => setForm(withProvider(form, e.currentTarget.value as ProviderName, view.model))}
            >
              {PROVIDERS.map((p) => (
                <option key={p.value} value={p.value}>
                  {p.label}
                </option>
              ))}
            </select>
          </label>
          <label class="field">
            <span>模型</span>
            <input
              aria-label="模型"
              value={form.model}
              placeholder="留空使用该服务商的默认模型"
              onInput={(e) => set('model', e.currentTarget.value)}
            />
          </label>
          <label class="field field-wide">
            <span>Base URL</span>
            <input
              aria-label="Base URL"
              value={form.base_url}
              placeholder="留空使用该服务商的默认地址"
              spellcheck={false}
              onInput={(e) => set('base_url', e.currentTarget.value)}
            />
          </label>
          <label class="field">
            <span>温度（0–2）</span>
            <input
              aria-label="温度（0–2）"
              value={form.temperature}
              inputMode="decimal"
              {...field('temperature')}
              onInput={(e) => set('temperature', e.currentTarget.value)}
            />
            {fieldError('temperature')}
          </label>
          <label class="field">
            <span>推理强度</span>
            <select
              aria-label="推理强度"
              value={form.reasoning_effort}
              onChange={(e) => set('reasoning_effort', e.currentTarget.value as ReasoningEffort)}
            >
              {REASONING_EFFORTS.map((r) => (
                <option key={r.value} value={r.value}>
                  {r.label}
                </option>
              ))}
            </select>
          </label>
          <div class="field field-wide">
            <label class="field">
              <span>API Key</span>
              <input
                aria-label="API Key"
                type="password"
                name="agent-api-key"
                autocomplete="new-password"
                spellcheck={false}
                value={form.api_key}
                placeholder={view.api_key_configured ? '已设置；输入新的 Key 以替换' : '输入 API Key'}
                onInput={(e) => set('api_key', e.currentTarget.value)}
              />
            </label>
            <div class="key-row">
              <small class={`key-status ${view.api_key_configured ? 'key-set' : ''}`} data-testid="api-key-status">
                {keyStatus(form, view.api_key_configured)}
              </small>
              {view.api_key_configured && (
                <label class="check check-compact">
                  <input type="checkbox" checked={form.clear_api_key} onChange={(e) => set('clear_api_key', e.currentTarget.checked)} />
                  清除已保存的 Key
                </label>
              )}
            </div>
            <small class="muted hint">Key 加密保存在本机，不写入配置文件，也不会再显示出来。Ollama 不需要 Key。</small>
          </div>
        </div>
      </section>

      <section class="card settings-section" aria-labelledby="agent-behaviour-title">
        <h2 id="agent-behaviour-title">助手行为</h2>
        <div class="form-grid">
          <label class="field">
            <span>权限</span>
            <select aria-label="权限" value={form.permission_mode} onChange={(e) => set('permission_mode', e.currentTarget.value as PermissionMode)}>
              {PERMISSION_MODES.map((m) => (
                <option key={m.value} value={m.value}>
                  {m.label}
                </option>
              ))}
            </select>
            <small class="muted hint">{PERMISSION_MODES.find((m) => m.value === form.permission_mode)?.hint}</small>
          </label>
          <label class="field">
            <span>审批方式</span>
            <select
              aria-label="审批方式"
              value={effectiveApproval(form)}
              disabled={fullAccess}
              onChange={(e) => set('approval_policy', e.currentTarget.value as ApprovalPolicy)}
            >
              {APPROVAL_POLICIES.map((p) => (
                <option key={p.value} value={p.value}>
                  {p.label}
                </option>
              ))}
            </select>
            <small class="muted hint">{APPROVAL_POLICIES.find((p) => p.value === effectiveApproval(form))?.hint}</small>
          </label>
        </div>
        <Switch
          label="允许助手提出操作"
          hint="关闭后助手只回答，不修改数据也不运行工具"
          checked={form.enable_actions}
          onChange={(on) => set('enable_actions', on)}
        />
        <Switch
          label="联网搜索与网页读取"
          hint="允许助手搜索网络并读取公开网页"
          checked={form.enable_web_tools}
          onChange={(on) => set('enable_web_tools', on)}
        />
        <div class="setting-row">
          <span class="setting-text">
            <strong>工作区文件夹</strong>
            <small class="muted workspace-path" data-testid="workspace-root" title={view.agent.workspace_root}>
              {view.agent.workspace_root || '未选择：助手不能读取本机文件'}
            </small>
          </span>
          <span class="row-buttons">
            <button type="button" class="btn btn-small" disabled={!!pending} onClick={() => void chooseWorkspace()}>
              <Icon name="folder" size={15} /> 选择…
            </button>
            {view.agent.workspace_root && (
              <button type="button" class="btn btn-small btn-ghost" disabled={!!pending} onClick={() => void clearWorkspace()}>
                清除
              </button>
            )}
          </span>
        </div>
      </section>

      <section class="card settings-section" aria-labelledby="agent-context-title">
        <h2 id="agent-context-title">上下文与指令</h2>
        <fieldset class="context-sources">
          <legend>回答时参考</legend>
          {CONTEXT_SOURCES.map((s) => (
            <label class="check" key={s.key}>
              <input
                type="checkbox"
                checked={form.context[s.key]}
                onChange={(e) => set('context', { ...form.context, [s.key]: e.currentTarget.checked })}
              />
              {s.label}
            </label>
          ))}
        </fieldset>
        <div class="form-grid">
          <label class="field">
            <span>{`最多条目（${LIMITS.maxContextItems.min}–${LIMITS.maxContextItems.max}）`}</span>
            <input
              aria-label={`最多条目（${LIMITS.maxContextItems.min}–${LIMITS.maxContextItems.max}）`}
              value={form.max_context_items}
              inputMode="numeric"
              {...field('max_context_items')}
              onInput={(e) => set('max_context_items', e.currentTarget.value)}
            />
            {fieldError('max_context_items')}
          </label>
          <label class="field">
            <span>{`字数预算（${LIMITS.contextCharBudget.min}–${LIMITS.contextCharBudget.max}）`}</span>
            <input
              aria-label={`字数预算（${LIMITS.contextCharBudget.min}–${LIMITS.contextCharBudget.max}）`}
              value={form.context_char_budget}
              inputMode="numeric"
              {...field('context_char_budget')}
              onInput={(e) => set('context_char_budget', e.currentTarget.value)}
            />
            {fieldError('context_char_budget')}
          </label>
          <label class="field field-wide">
            <span>{`自定义指令（最多 ${LIMITS.customInstructions} 字）`}</span>
            <textarea
              aria-label={`自定义指令（最多 ${LIMITS.customInstructions} 字）`}
              rows={4}
              value={form.custom_instructions}
              placeholder="例如：回答尽量简短，用项目符号列出要点"
              {...field('custom_instructions')}
              onInput={(e) => set('custom_instructions', e.currentTarget.value)}
            />
            {fieldError('custom_instructions')}
          </label>
        </div>
      </section>

      <div class="agent-actions">
        <button type="submit" class="btn btn-primary" disabled={!!pending || !changed}>
          {pending === 'save' ? '正在保存…' : '保存设置'}
        </button>
        <button type="button" class="btn" disabled={!!pending} onClick={() => void test()}>
          {pending === 'test' ? '正在测试…' : '测试连接'}
        </button>
        <button type="button" class="btn" disabled={!!pending} onClick={() => void diagnose()}>
          {pending === 'diagnose' ? '正在检查…' : '检查配置'}
        </button>
        <button type="button" class="btn" disabled={!!pending} onClick={() => void openFile()}>
          打开配置文件
        </button>
        {changed && <small class="muted">有未保存的修改</small>}
      </div>
      {outcome && (
        <div class={outcome.kind === 'ok' ? 'agent-outcome ok' : 'agent-outcome error-text'} role={outcome.kind === 'ok' ? 'status' : 'alert'}>
          <strong>{outcome.title}</strong>
          {outcome.lines.filter(Boolean).map((line, i) => (
            <span key={i}>{line}</span>
          ))}
        </div>
      )}
      <p class="muted small config-path" title={view.config_path}>
        配置文件：{view.config_path}
      </p>
    </form>
  );
}
