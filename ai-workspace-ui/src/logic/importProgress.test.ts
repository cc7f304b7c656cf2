import { afterEach, describe, expect, it, vi } from 'vitest';
import { pollProgress, progressFraction, progressText, readProgress, type ImportProgress } from './importProgress';

const progress = (p: Partial<ImportProgress>): ImportProgress => ({
  running: true,
  sessions_done: 0,
  sessions_total: 0,
  bytes_read: 0,
  bytes_total: 0,
  ...p,
});

afterEach(() => vi.useRealTimers());

describe('import progress figures', () => {
  it.each([
    ['bytes decide when known', { bytes_read: 256, bytes_total: 1024, sessions_done: 3, sessions_total: 4 }, 0.25],
    ['sessions when no byte total', { sessions_done: 1, sessions_total: 4 }, 0.25],
    ['never past the end', { bytes_read: 2048, bytes_total: 1024 }, 1],
    ['nothing known yet', {}, null],
  ])('%s', (_name, p, fraction) => {
    expect(progressFraction(progress(p))).toBe(fraction);
  });

  it('reads unusable answers as nothing done', () => {
    expect(readProgress({ ok: true, running: 'yes', sessions_done: -3, sessions_total: 'x', bytes_read: NaN, bytes_total: Infinity })).toEqual(
      progress({ running: false }),
    );
    expect(readProgress(null)).toEqual(progress({ running: false }));
  });

  it('names sessions and sizes', () => {
    expect(progressText(progress({ sessions_done: 2, sessions_total: 5, bytes_read: 1536, bytes_total: 3 * 1024 * 1024 }))).toBe(
      '会话 2/5，1.5 KB / 3.0 MB',
    );
    expect(progressText(progress({}))).toBe('正在准备…');
  });
});

describe('polling the progress', () => {
  it('asks one question at a time and reports nothing after stop', async () => {
    vi.useFakeTimers();
    const answers: Array<(value: unknown) => void> = [];
    const fetch = vi.fn(() => new Promise((resolve) => answers.push(resolve)));
    const seen: ImportProgress[] = [];
    const poller = pollProgress(fetch, (p) => seen.push(p), 100);

    // A slow answer: no second question while the first is open.
    await vi.advanceTimersByTimeAsync(1000);
    expect(fetch).toHaveBeenCalledTimes(1);
    answers[0]({ running: true, sessions_done: 1, sessions_total: 2 });
    await vi.advanceTimersByTimeAsync(0);
    expect(seen.map((p) => p.sessions_done)).toEqual([1]);
    await vi.advanceTimersByTimeAsync(100);
    expect(fetch).toHaveBeenCalledTimes(2);

    // Stopped while a question is open: its answer is dropped, no more questions.
    poller.stop();
    answers[1]({ running: true, sessions_done: 2, sessions_total: 2 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(seen).toHaveLength(1);
  });

  it('stops asking after a failed question', async () => {
    vi.useFakeTimers();
    const fetch = vi.fn(() => Promise.reject(new Error('程序不支持此操作')));
    const seen: ImportProgress[] = [];
    pollProgress(fetch, (p) => seen.push(p), 100);
    await vi.advanceTimersByTimeAsync(1000);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([]);
  });
});
