// Why an answer failed, told in Chinese with what to do next. The program's
// own message stays the main line; raw transport detail in English (what the
// network library said) moves under "详情", and the next step is chosen from
// the message.

export type FailureKind = 'ollama_down' | 'no_model' | 'key' | 'network' | 'timeout' | 'busy' | 'other';

export interface FailureView {
  kind: FailureKind;
  headline: string;
  /** What the user can do about it; empty when there is nothing to suggest. */
  next: string;
  /** Raw detail for the curious, shown folded. */
  detail: string;
}

export const NEXT_STEPS: Record<FailureKind, string> = {
  ollama_down: '请确认 Ollama 已启动（ollama serve）',
  no_model: '在 助手与模型 中选择已安装的模型',
  key: '检查 API Key：在 助手与模型 中重新填写',
  network: '检查 助手与模型 中的 Base URL 和网络连接',
  timeout: '模型可能还在加载，请稍后重试',
  busy: '稍后重试，或检查账户额度',
  other: '',
};

/** What a message says when it has no Chinese of its own. */
const HEADLINES: Record<FailureKind, string> = {
  ollama_down: '无法连接 Ollama',
  no_model: '找不到所选的模型',
  key: 'API Key 无效或没有权限',
  network: '无法连接模型服务',
  timeout: '模型服务响应超时',
  busy: '模型服务暂时无法回答',
  other: '回答失败',
};

const HAN = /[\u3400-\u9fff]/;
const CONNECT = /无法连接|网络连接失败|failed to connect|couldn'?t connect|connection refused|could not resolve|couldn'?t resolve|no route to host|network is unreachable|econnrefused/i;
const MODEL = /请填写模型名称|model[^,:;]*not found|not found[^,:;]*model|no such model|try pulling|模型不存在|模型或 Base URL 不存在/i;
const KEY = /api key|\b401\b|\b403\b|unauthori[sz]ed|forbidden|invalid[_ ]api[_ ]key/i;
const TIMEOUT = /超时|timed? ?out/i;
const BUSY = /过于频繁|额度|\b429\b|rate limit/i;

function kindOf(message: string, ollama: boolean): FailureKind {
  if (KEY.test(message)) return 'key';
  if (MODEL.test(message)) return 'no_model';
  if (CONNECT.test(message)) return ollama ? 'ollama_down' : 'network';
  if (TIMEOUT.test(message)) return 'timeout';
  if (BUSY.test(message)) return 'busy';
  return 'other';
}

/**
 * Splits the program's message into its Chinese line and the English detail
 * after it ("无法连接模型服务：Failed to connect …"). The provider, when
 * known, tells a local Ollama from other services.
 */
export function explainFailure(message: string, provider = ''): FailureView {
  const text = message.trim();
  const ollama = provider === 'ollama' || /ollama|\b11434\b/i.test(text);
  const kind = kindOf(text, ollama);
  let headline = text;
  let detail = '';
  const colon = text.search(/[：:]\s*/);
  if (!HAN.test(text)) {
    headline = HEADLINES[kind];
    detail = text;
  } else if (colon > 0 && HAN.test(text.slice(0, colon))) {
    const rest = text.slice(colon + 1).trim();
    if (rest && !HAN.test(rest) && /[a-z]/i.test(rest)) {
      headline = text.slice(0, colon);
      detail = rest;
    }
  }
  return { kind, headline: headline || HEADLINES.other, next: NEXT_STEPS[kind], detail };
}

/** Failures that the assistant's setup may explain, so the setup is checked again. */
export const setupMayExplain = (kind: FailureKind) => kind === 'ollama_down' || kind === 'no_model' || kind === 'key' || kind === 'network';
