import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearNotices, notify, subscribe, type Notice } from './notices';

describe('notices', () => {
  let seen: Notice[] = [];
  const stop = subscribe((list) => (seen = list));
  const texts = () => seen.map((n) => n.text);

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    clearNotices();
    vi.useRealTimers();
  });

  it('lets confirmations go after about 3 s and failures after about 8 s', () => {
    notify('error', '任务不存在');
    notify('success', '数据已导出');
    notify('info', '已取消导出');
    vi.advanceTimersByTime(2900);
    expect(texts()).toEqual(['任务不存在', '数据已导出', '已取消导出']);
    vi.advanceTimersByTime(200);
    expect(texts()).toEqual(['任务不存在']);
    vi.advanceTimersByTime(4800);
    expect(texts()).toEqual(['任务不存在']);
    vi.advanceTimersByTime(200);
    expect(texts()).toEqual([]);
  });

  it('clears failures when the same kind of action succeeds, and only those', () => {
    notify('error', '任务内容不能为空', { topic: 'add_todo' });
    notify('error', '项目名称不能为空', { topic: 'add_project' });
    notify('success', '已添加', { topic: 'add_todo' });
    expect(texts()).toEqual(['项目名称不能为空', '已添加']);
  });

  it('keeps an offer for as long as it was asked to', () => {
    const run = vi.fn();
    notify('info', '已删除', { action: { label: '撤销', run }, ms: 6000 });
    vi.advanceTimersByTime(5900);
    expect(seen[0]?.action?.label).toBe('撤销');
    vi.advanceTimersByTime(200);
    expect(seen).toEqual([]);
  });

  it('makes room by dropping confirmations before failures', () => {
    notify('error', '第一条失败');
    for (const text of ['一', '二', '三', '四']) notify('info', text);
    expect(texts()).toEqual(['第一条失败', '二', '三', '四']);
  });

  it('shows the same failure once', () => {
    notify('error', '状态不存在');
    notify('error', '状态不存在');
    expect(texts()).toEqual(['状态不存在']);
  });

  it('forgets everything at once', () => {
    notify('error', '保存失败');
    notify('success', '已保存');
    clearNotices();
    expect(seen).toEqual([]);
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
