// Whether 小Quillmoor can answer with the chosen provider, and what the page
// offers when it cannot: the models of a local Ollama, or the settings screen.
import type { AssistantSetup, ProviderModels, ProviderName } from '../types';

/** The name of the screen that holds the model settings. */
export const MODEL_SCREEN = '助手与模型';

const bare = (model: string) => model.replace(/:latest$/, '');

/** Whether Ollama lists the model, "qwen3" and "qwen3:latest" being the same one. */
export const installed = (models: string[], model: string) => models.some((m) => bare(m) === bare(model));

/**
 * Whether a question would fail for want of a provider: the program says it
 * cannot answer, or Ollama answers but lacks the chosen model.
 */
export function needsSetup(setup: AssistantSetup): boolean {
  if (!setup.ready) return true;
  const { ollama } = setup;
  return setup.provider === 'ollama' && ollama.reachable && ollama.models.length > 0 && !installed(ollama.models, setup.model);
}

/** The line the setup card opens with. */
export function setupProblem(setup: AssistantSetup): string {
  if (setup.reason === 'no_key') return '还没有设置 API Key，小Quillmoor 暂时无法回答';
  if (setup.reason === 'unreachable') {
    return setup.provider === 'ollama' ? `无法连接 Ollama（${setup.base_url}）` : `无法连接模型服务（${setup.base_url}）`;
  }
  if (setup.reason === 'no_model' || !setup.model) return '还没有选择模型';
  return `Ollama 中没有安装模型 ${setup.model}`;
}

/** The installed Ollama models the card offers with one click; none when Ollama is away. */
export const offeredModels = (setup: AssistantSetup) => (setup.ollama.reachable ? setup.ollama.models : []);

export interface ModelGroup {
  label: string;
  provider: ProviderName;
  baseUrl: string;
  models: string[];
}

/**
 * What the model switcher lists: the chosen provider's installed models, the
 * recently used ones not among them, and a local Ollama's models when another
 * provider is chosen.
 */
export function modelGroups(setup: AssistantSetup | null, list: ProviderModels | null): ModelGroup[] {
  const groups: ModelGroup[] = [];
  const provider: ProviderName = list?.provider ?? setup?.provider ?? 'openai';
  const baseUrl = setup?.base_url ?? '';
  const models = list?.models ?? (provider === 'ollama' && setup?.ollama.reachable ? setup.ollama.models : []);
  if (models.length) groups.push({ label: provider === 'ollama' ? '已安装' : '可用模型', provider, baseUrl, models });
  const recent = (list?.recent ?? []).filter((m) => !installed(models, m));
  if (recent.length) groups.push({ label: '最近使用', provider, baseUrl, models: recent });
  if (setup && provider !== 'ollama' && setup.ollama.reachable && setup.ollama.models.length) {
    groups.push({ label: '本机 Ollama', provider: 'ollama', baseUrl: setup.ollama.base_url, models: setup.ollama.models });
  }
  return groups;
}
