// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BridgeError, NO_BRIDGE_MESSAGE, call, callEnvelope, errorMessage, waitForBridge } from './bridge';

const install = (api: Record<string, unknown>) => {
  window.quillmoor = { api: api as never };
};

afterEach(() => {
  delete window.quillmoor;
  vi.useRealTimers();
});

describe('call', () => {
  it('passes positional arguments and resolves with the result', async () => {
    const update = vi.fn(async (id: string, patch: object) => ({ id, patch }));
    install({ update_todo: update });
    await expect(call('update_todo', 'a1', { done: true })).resolves.toEqual({ id: 'a1', patch: { done: true } });
    expect(update).toHaveBeenCalledWith('a1', { done: true });
  });

  it.each([
    ['a rejected text', () => Promise.reject('任务不存在'), '任务不存在'],
    ['a rejected Error', () => Promise.reject(new Error('项目名称不能为空')), '项目名称不能为空'],
    ['an object with message', () => Promise.reject({ message: '状态不存在' }), '状态不存在'],
    ['an object with error', () => Promise.reject({ error: '窗口尚未就绪' }), '窗口尚未就绪'],
    ['a synchronous throw', () => { throw new Error('默认状态不能删除'); }, '默认状态不能删除'],
    ['nothing at all', () => Promise.reject(undefined), '操作失败'],
  ])('turns %s into a BridgeError with the message', async (_, method, message) => {
    install({ delete_todo: method });
    const failure = (await call('delete_todo', 'x').catch((e: unknown) => e)) as BridgeError;
    expect(failure).toBeInstanceOf(BridgeError);
    expect(failure.message).toBe(message);
    expect(failure.call).toBe('delete_todo');
  });

  it('fails with a clear message when the program is not there', async () => {
    await expect(call('get_state')).rejects.toThrow(NO_BRIDGE_MESSAGE);
  });

  it('names a call the program does not offer', async () => {
    install({});
    await expect(call('open_release_notes')).rejects.toThrow(/open_release_notes/);
  });
});

describe('callEnvelope', () => {
  it.each([
    [{ ok: true, state: 1 }, { ok: true, state: 1 }],
    [{ ok: false, cancelled: true }, { ok: false, cancelled: true }],
  ])('returns a successful or cancelled envelope %#', async (answer, expected) => {
    install({ export_diagnostics: async () => answer });
    await expect(callEnvelope('export_diagnostics')).resolves.toEqual(expected);
  });

  it('raises the refusal message of an envelope and keeps the envelope', async () => {
    const refusal = { ok: false, error: '本机已存在账号，请直接登录', state: { has_account: true } };
    install({ register_account: async () => refusal });
    const failure = (await callEnvelope('register_account', { name: '小林', email: 'lin@example.com', password: 'x', remember: false }).catch((e: unknown) => e)) as BridgeError;
    expect(failure.message).toBe('本机已存在账号，请直接登录');
    expect(failure.envelope).toEqual(refusal);
  });

  it('raises on an answer that is not an envelope', async () => {
    install({ login_account: async () => null });
    await expect(callEnvelope('login_account', { email: 'lin@example.com', password: 'x', remember: false })).rejects.toBeInstanceOf(BridgeError);
  });
});

describe('waitForBridge', () => {
  it('resolves at once when the bridge is already there', async () => {
    const api = { get_state: async () => ({}) };
    install(api);
    await expect(waitForBridge()).resolves.toBe(api);
  });

  it('picks up a bridge injected after the page loaded', async () => {
    vi.useFakeTimers();
    const waiting = waitForBridge({ timeoutMs: 5000, intervalMs: 50 });
    const api = { get_state: async () => ({}) };
    setTimeout(() => install(api), 400);
    await vi.advanceTimersByTimeAsync(500);
    await expect(waiting).resolves.toBe(api);
  });

  it('answers at once to a ready event', async () => {
    vi.useFakeTimers();
    const waiting = waitForBridge({ timeoutMs: 5000, intervalMs: 10_000 });
    const api = { get_state: async () => ({}) };
    install(api);
    window.dispatchEvent(new Event('quillmoor-ready'));
    await expect(waiting).resolves.toBe(api);
  });

  it('gives up with null when no bridge arrives', async () => {
    vi.useFakeTimers();
    const waiting = waitForBridge({ timeoutMs: 1000 });
    await vi.advanceTimersByTimeAsync(1000);
    await expect(waiting).resolves.toBeNull();
  });
});

describe('errorMessage', () => {
  it('keeps the program text of an Error and of a plain value', () => {
    expect(errorMessage(new BridgeError('x', '数据文件超过 50 MB，无法恢复'))).toBe('数据文件超过 50 MB，无法恢复');
    expect(errorMessage(42)).toBe('42');
  });
});
