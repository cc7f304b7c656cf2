// The page's only road to the program: `window.quillmoor.api.<call>(...)`,
// each call answering with a promise of JSON. Every failure is turned into a
// BridgeError carrying the program's own message, ready to be shown. Names,
// arguments and answers come from the catalogue in calls.ts.
import type { BridgeCalls, CallAnswer, CallArgs, CallName, EnvelopeCallName } from './calls';

export type BridgeMethod = (...args: unknown[]) => Promise<unknown> | unknown;
export type BridgeApi = Record<string, BridgeMethod | undefined>;

declare global {
  interface Window {
    quillmoor?: { api?: BridgeApi };
  }
}

export const NO_BRIDGE_MESSAGE = '未连接到Quillmoor记事本程序';

export class BridgeError extends Error {
  readonly call: string;
  /** The refused envelope, when the call answered with one. */
  readonly envelope?: unknown;
  constructor(call: string, message: string, envelope?: unknown) {
    super(message);
    this.name = 'BridgeError';
    this.call = call;
    this.envelope = envelope;
  }
}

/** The text to show for whatever a failed call rejected with. */
export function errorMessage(reason: unknown): string {
  if (typeof reason === 'string') return reason.trim() || '操作失败';
  if (reason instanceof Error) return reason.message || '操作失败';
  if (reason && typeof reason === 'object') {
    const { message, error } = reason as { message?: unknown; error?: unknown };
    if (typeof message === 'string' && message) return message;
    if (typeof error === 'string' && error) return error;
  }
  if (reason === undefined || reason === null) return '操作失败';
  return String(reason);
}

export function currentApi(win: Window = window): BridgeApi | null {
  const api = win.quillmoor?.api;
  return api && typeof api === 'object' ? api : null;
}

/** Whether the program offers the call: an older program lacks the newest ones. */
export function offers(name: CallName, win: Window = window): boolean {
  return typeof currentApi(win)?.[name] === 'function';
}

/**
 * Resolves with the bridge as soon as the program has injected it, or with
 * null once `timeoutMs` has passed without it. The host may inject the
 * object after the page has loaded, and may announce it with an event.
 */
export function waitForBridge(
  options: { timeoutMs?: number; intervalMs?: number; win?: Window } = {},
): Promise<BridgeApi | null> {
  const { timeoutMs = 5000, intervalMs = 50, win = window } = options;
  const ready = currentApi(win);
  if (ready) return Promise.resolve(ready);
  return new Promise((resolve) => {
    const events = ['quillmoor-ready', 'quillmoorready'];
    const finish = (api: BridgeApi | null) => {
      win.clearInterval(poll);
      win.clearTimeout(deadline);
      for (const name of events) win.removeEventListener(name, check);
      resolve(api);
    };
    function check() {
      const api = currentApi(win);
      if (api) finish(api);
    }
    const poll = win.setInterval(check, intervalMs);
    const deadline = win.setTimeout(() => finish(currentApi(win)), timeoutMs);
    for (const name of events) win.addEventListener(name, check);
  });
}

/** Runs one bridge call. Rejects with a BridgeError holding the message. */
export async function call<K extends CallName>(name: K, ...args: CallArgs<K>): Promise<CallAnswer<K>> {
  const api = currentApi();
  if (!api) throw new BridgeError(name, NO_BRIDGE_MESSAGE);
  const method = api[name];
  if (typeof method !== 'function') throw new BridgeError(name, `程序不支持此操作（${name}）`);
  try {
    return (await method.apply(api, args)) as CallAnswer<K>;
  } catch (reason) {
    throw new BridgeError(name, errorMessage(reason));
  }
}

export interface Envelope {
  ok: boolean;
  error?: string;
  cancelled?: boolean;
}

/**
 * For calls that answer with an envelope: a refusal (`ok` false with an
 * `error`) becomes a BridgeError like any failed call. A cancelled dialog is
 * no failure; the envelope is returned as it is.
 */
export async function callEnvelope<K extends EnvelopeCallName>(
  name: K,
  ...args: CallArgs<K>
): Promise<BridgeCalls[K]['result']> {
  const result = (await call(name, ...args)) as Envelope | null;
  if (!result || typeof result !== 'object') {
    throw new BridgeError(name, '程序返回了无法识别的结果');
  }
  if (!result.ok && !result.cancelled) {
    throw new BridgeError(name, result.error || '操作失败', result);
  }
  return result as BridgeCalls[K]['result'];
}
