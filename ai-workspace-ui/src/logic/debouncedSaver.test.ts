import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDebouncedSaver } from './debouncedSaver';

/** A save whose answers the test releases one by one. */
function controlledSave() {
  const calls: { text: string; resolve: () => void; reject: (e: unknown) => void }[] = [];
  const save = vi.fn(
    (text: string) =>
      new Promise<void>((resolve, reject) => {
        calls.push({ text, resolve, reject });
      }),
  );
  return { save, calls };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('debounced saver', () => {
  it('sends only the last text once typing pauses', async () => {
    const save = vi.fn(async () => {});
    const saver = createDebouncedSaver(save, { delayMs: 500, onError: vi.fn() });
    saver.update('a');
    await vi.advanceTimersByTimeAsync(300);
    saver.update('ab');
    await vi.advanceTimersByTimeAsync(300);
    saver.update('abc');
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(500);
    expect(save.mock.calls).toEqual([['abc']]);
    expect(saver.dirty).toBe(false);
  });

  it('flush sends the waiting text at once and resolves when it is saved', async () => {
    const { save, calls } = controlledSave();
    const saver = createDebouncedSaver(save, { delayMs: 500, onError: vi.fn() });
    saver.update('last keystrokes');
    let settled = false;
    const flushed = saver.flush().then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.map((c) => c.text)).toEqual(['last keystrokes']);
    expect(settled).toBe(false);
    calls[0].resolve();
    await flushed;
    expect(saver.dirty).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).toHaveBeenCalledTimes(1); // the cancelled delay sends nothing more
  });

  it('never overlaps saves and sends the newest text last', async () => {
    const { save, calls } = controlledSave();
    const saver = createDebouncedSaver(save, { delayMs: 100, onError: vi.fn() });
    saver.update('one');
    await vi.advanceTimersByTimeAsync(100);
    saver.update('one two');
    saver.update('one two three');
    const flushed = saver.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.map((c) => c.text)).toEqual(['one']); // waits for the running save
    calls[0].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.map((c) => c.text)).toEqual(['one', 'one two three']);
    calls[1].resolve();
    await flushed;
    expect(saver.dirty).toBe(false);
  });

  it('reports a failure and keeps the text for the next flush', async () => {
    const onError = vi.fn();
    const statuses: string[] = [];
    const save = vi.fn().mockRejectedValueOnce('磁盘已满').mockResolvedValue(undefined);
    const saver = createDebouncedSaver(save, { delayMs: 100, onError, onStatus: (s) => statuses.push(s) });
    saver.update('draft');
    await saver.flush();
    expect(onError).toHaveBeenCalledWith('磁盘已满');
    expect(statuses.at(-1)).toBe('error');
    expect(saver.dirty).toBe(true);
    await saver.flush();
    expect(save.mock.calls).toEqual([['draft'], ['draft']]);
    expect(statuses.at(-1)).toBe('saved');
    expect(saver.dirty).toBe(false);
  });

  it('a failed older save does not replace newer typing', async () => {
    const { save, calls } = controlledSave();
    const saver = createDebouncedSaver(save, { delayMs: 100, onError: vi.fn() });
    saver.update('old');
    const first = saver.flush();
    await vi.advanceTimersByTimeAsync(0);
    saver.update('newer');
    calls[0].reject(new Error('写入失败'));
    await first;
    const second = saver.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.at(-1)?.text).toBe('newer');
    calls.at(-1)?.resolve();
    await second;
  });

  it('flushNow sends at once even while a save is running, then the newest again', async () => {
    const { save, calls } = controlledSave();
    const saver = createDebouncedSaver(save, { delayMs: 1000, onError: vi.fn() });
    saver.update('a');
    void saver.flush();
    await vi.advanceTimersByTimeAsync(0);
    saver.update('ab');
    saver.flushNow();
    expect(calls.map((c) => c.text)).toEqual(['a', 'ab']); // no waiting: the page may be gone next
    calls[0].resolve();
    calls[1].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.at(-1)?.text).toBe('ab'); // order restored after the running save
  });

  it('flushNow sends waiting text synchronously, and nothing when nothing waits', () => {
    const save = vi.fn(async () => {});
    const saver = createDebouncedSaver(save, { delayMs: 100, onError: vi.fn() });
    saver.flushNow();
    expect(save).not.toHaveBeenCalled();
    saver.update('closing now');
    saver.flushNow();
    expect(save.mock.calls).toEqual([['closing now']]);
  });
});
