// The assistant's settings form and the payloads the program takes for it.
// The form holds what the inputs show (numbers as typed text); the payload is
// what `update_agent_config` receives. The API key only ever travels from the
// form to the program: the program answers with whether one is set.
import type {
  AgentConfigPayload,
  AgentConfigView,
  ApprovalPolicy,
  ContextSection,
  MemoryState,
  PermissionMode,
  ProviderName,
  ReasoningEffort,
} from '../types';

export const PROVIDERS = [
  { value: 'openai', label: 'OpenAI' },
  { value: 'anthropic', label: 'Anthropic' },
  { value: 'deepseek', label: 'DeepSeek' },
  { value: 'compatible', label: 'OpenAI 兼容服务' },
  { value: 'ollama', label: 'Ollama（本机）' },
] as const;

export const REASONING_EFFORTS = [
  { value: 'default', label: '默认' },
  { value: 'low', label: '低' },
  { value: 'medium', label: '中' },
  { value: 'high', label: '高' },
] as const;

export const APPROVAL_POLICIES = [
  { value: 'always', label: '每次都询问', hint: '每个操作和工具都要你确认' },
  { value: 'trusted', label: '信任只读工具', hint: '只读工具直接运行，修改仍需确认' },
  { value: 'read_only', label: '只读', hint: '不提出任何修改' },
] as const;

export const PERMISSION_MODES = [
  { value: 'read_only', label: '只读', hint: '助手不能修改记事本' },
  { value: 'work_write', label: '可修改工作数据', hint: '确认后可增改任务、记录和项目' },
  { value: 'full_access', label: '完全访问', hint: '只读工具无需确认（审批方式固定为“信任只读工具”）' },
] as const;

export const CONTEXT_SOURCES = [
  { key: 'include_tasks', label: '任务' },
  { key: 'include_records', label: '工作记录' },
  { key: 'include_projects', label: '项目' },
  { key: 'include_focus', label: '专注记录' },
  { key: 'include_agent_memories', label: 'Codex 记忆' },
] as const;

export type ContextKey = keyof ContextSection;

export const LIMITS = {
  temperature: { min: 0, max: 2 },
  maxContextItems: { min: 5, max: 100 },
  contextCharBudget: { min: 4000, max: 48000 },
  customInstructions: 4000,
} as const;

export interface AgentSettingsForm {
  provider: ProviderName;
  base_url: string;
  model: string;
  temperature: string;
  reasoning_effort: ReasoningEffort;
  /** A new key to store; empty keeps the stored one. */
  api_key: string;
  /** Delete the stored key (ignored while a new key is typed). */
  clear_api_key: boolean;
  approval_policy: ApprovalPolicy;
  permission_mode: PermissionMode;
  enable_actions: boolean;
  enable_web_tools: boolean;
  max_context_items: string;
  context_char_budget: string;
  custom_instructions: string;
  context: ContextSection;
}

/** Every key the form sets; the workspace folder and the skills have their own calls. */
export interface AgentSettingsPayload extends AgentConfigPayload {
  model: {
    provider: ProviderName;
    base_url: string;
    model: string;
    temperature: number;
    reasoning_effort: ReasoningEffort;
  };
  agent: {
    approval_policy: ApprovalPolicy;
    permission_mode: PermissionMode;
    enable_actions: boolean;
    enable_web_tools: boolean;
    max_context_items: number;
    context_char_budget: number;
    custom_instructions: string;
  };
  context: ContextSection;
  api_key?: string;
  clear_api_key?: true;
}

export type FormErrors = Partial<Record<'temperature' | 'max_context_items' | 'context_char_budget' | 'custom_instructions', string>>;

export function formFromConfig(view: AgentConfigView): AgentSettingsForm {
  const context = {} as ContextSection;
  for (const { key } of CONTEXT_SOURCES) context[key] = view.context?.[key] !== false;
  return {
    provider: view.model.provider,
    base_url: view.model.base_url,
    model: view.model.model,
    temperature: String(view.model.temperature),
    reasoning_effort: view.model.reasoning_effort,
    api_key: '',
    clear_api_key: false,
    approval_policy: view.agent.approval_policy,
    permission_mode: view.agent.permission_mode,
    enable_actions: view.agent.enable_actions,
    enable_web_tools: view.agent.enable_web_tools,
    max_context_items: String(view.agent.max_context_items),
    context_char_budget: String(view.agent.context_char_budget),
    custom_instructions: view.agent.custom_instructions,
    context,
  };
}

/**
 * A new provider empties the address and model, so that the program fills in
 * that provider's own defaults (an empty value stands for the default); going
 * back to the saved provider brings back its saved address and model.
 */
export function withProvider(form: AgentSettingsForm, provider: ProviderName, saved?: AgentConfigView['model']): AgentSettingsForm {
  if (provider === form.provider) return form;
  if (saved && provider === saved.provider) return { ...form, provider, base_url: saved.base_url, model: saved.model };
  return { ...form, provider, base_url: '', model: '' };
}

/** Full access always trusts the read-only tools, whatever was chosen. */
export function effectiveApproval(form: Pick<AgentSettingsForm, 'approval_policy' | 'permission_mode'>): ApprovalPolicy {
  return form.permission_mode === 'full_access' ? 'trusted' : form.approval_policy;
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)$/;
const INTEGER = /^[+-]?\d+$/;

function rangeError(label: string, min: number, max: number) {
  return `${label}需在 ${min} 到 ${max} 之间`;
}

/** The payload for `update_agent_config`, or the errors to show in the form. */
export function payloadFromForm(
  form: AgentSettingsForm,
): { payload: AgentSettingsPayload; errors?: undefined } | { payload?: undefined; errors: FormErrors } {
  const errors: FormErrors = {};
  const temperatureText = form.temperature.trim();
  const temperature = Number(temperatureText);
  if (!DECIMAL.test(temperatureText) || temperature < LIMITS.temperature.min || temperature > LIMITS.temperature.max) {
    errors.temperature = rangeError('温度', LIMITS.temperature.min, LIMITS.temperature.max);
  }
  const items = form.max_context_items.trim();
  const { min: itemsMin, max: itemsMax } = LIMITS.maxContextItems;
  if (!INTEGER.test(items) || Number(items) < itemsMin || Number(items) > itemsMax) {
    errors.max_context_items = `${rangeError('上下文条目数', itemsMin, itemsMax)}（整数）`;
  }
  const budget = form.context_char_budget.trim();
  const { min: budgetMin, max: budgetMax } = LIMITS.contextCharBudget;
  if (!INTEGER.test(budget) || Number(budget) < budgetMin || Number(budget) > budgetMax) {
    errors.context_char_budget = `${rangeError('上下文字数预算', budgetMin, budgetMax)}（整数）`;
  }
  const instructions = form.custom_instructions.trim();
  if ([...instructions].length > LIMITS.customInstructions) {
    errors.custom_instructions = `自定义指令最多 ${LIMITS.customInstructions} 个字`;
  }
  if (Object.keys(errors).length) return { errors };

  const payload: AgentSettingsPayload = {
    model: {
      provider: form.provider,
      base_url: form.base_url.trim(),
      model: form.model.trim(),
      temperature,
      reasoning_effort: form.reasoning_effort,
    },
    agent: {
      approval_policy: effectiveApproval(form),
      permission_mode: form.permission_mode,
      enable_actions: form.enable_actions,
      enable_web_tools: form.enable_web_tools,
      max_context_items: Number(items),
      context_char_budget: Number(budget),
      custom_instructions: instructions,
    },
    context: { ...form.context },
  };
  const key = form.api_key.trim();
  if (key) payload.api_key = key;
  else if (form.clear_api_key) payload.clear_api_key = true;
  return { payload };
}

/**
 * The change that switches provider, address and model only: the program
 * merges it into the saved settings, and with no key field the key stays.
 */
export function modelChoice(provider: ProviderName, baseUrl: string, model: string): AgentConfigPayload {
  return { model: { provider, base_url: baseUrl.trim(), model: model.trim() } };
}

/** Whether the form holds anything that saving would change. */
export function formChanged(form: AgentSettingsForm, view: AgentConfigView): boolean {
  const saved = formFromConfig(view);
  if (form.api_key.trim() || (form.clear_api_key && view.api_key_configured)) return true;
  const plain = (f: AgentSettingsForm) => ({ ...f, api_key: '', clear_api_key: false, approval_policy: effectiveApproval(f) });
  return JSON.stringify(plain(form)) !== JSON.stringify(plain(saved));
}

/** What the key field says about the stored key, given what is typed. */
export function keyStatus(form: Pick<AgentSettingsForm, 'api_key' | 'clear_api_key'>, configured: boolean): string {
  if (form.api_key.trim()) return configured ? '保存后替换已保存的 API Key' : '保存后设置 API Key';
  if (form.clear_api_key && configured) return '保存后删除已保存的 API Key';
  return configured ? '已设置 API Key（不会显示）' : '未设置 API Key';
}

type CodexSession = MemoryState['available_items'][number];

/**
 * What the list shows as chosen: the stored selection, or while none is stored the
 * sessions imported now (an import of a new choice replaces them, so the choice
 * starts from them).
 */
export function shownSelection(state: Pick<MemoryState, 'selected_session_ids' | 'items' | 'available_items'>): string[] {
  if (state.selected_session_ids.length) return state.selected_session_ids;
  const imported = new Set(state.items.map((m) => m.id));
  return state.available_items.map((s) => s.id).filter((id) => imported.has(id));
}

/** How many imported memories an import of `selection` would drop (none when nothing is chosen). */
export function droppedByImport(state: Pick<MemoryState, 'count' | 'items'>, selection: string[]): number {
  if (!selection.length) return 0;
  const kept = state.items.filter((m) => selection.includes(m.id)).length;
  return Math.max(0, state.count - kept);
}

/** The selection after the box of one session was ticked or cleared, in list order. */
export function toggledSelection(selected: string[], sessions: CodexSession[], id: string, on: boolean): string[] {
  const chosen = new Set(selected);
  if (on) chosen.add(id);
  else chosen.delete(id);
  const listed = sessions.map((s) => s.id).filter((sid) => chosen.has(sid));
  // Chosen sessions that are no longer listed stay chosen, after the listed ones.
  const unlisted = selected.filter((sid) => chosen.has(sid) && !sessions.some((s) => s.id === sid));
  return [...listed, ...unlisted];
}
