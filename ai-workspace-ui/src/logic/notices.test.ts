import { afterEach, describe, expect, it, vi } from 'vitest';
import { dismiss, notify, subscribe, type Notice } from './notices';

describe('notices', () => {
  let seen: Notice[] = [];
  const stop = subscribe((list) => (seen = list));

  afterEach(() => {
    for (const n of seen) dismiss(n.id);
    vi.useRealTimers();
  });

  it('keeps failures until dismissed and lets confirmations go by themselves', () => {
    vi.useFakeTimers();
    notify('error', '任务不存在');
    notify('success', '数据已导出');
    vi.advanceTimersByTime(10_000);
    expect(seen.map((n) => n.text)).toEqual(['任务不存在']);
  });

  it('makes room by dropping confirmations before failures', () => {
    vi.useFakeTimers();
    notify('error', '第一条失败');
    for (const text of ['一', '二', '三', '四']) notify('info', text);
    expect(seen.map((n) => n.text)).toEqual(['第一条失败', '二', '三', '四']);
  });

  it('shows the same failure once', () => {
    notify('error', '状态不存在');
    notify('error', '状态不存在');
    expect(seen.filter((n) => n.text === '状态不存在')).toHaveLength(1);
  });

  it('stops telling a listener that unsubscribed', () => {
    let calls = 0;
    const off = subscribe(() => calls++);
    off();
    notify('info', '已取消导出');
    expect(calls).toBe(1); // only the first call made at subscription
    stop();
  });
});
