// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { pollStream } from './stream';
import type { StreamPoll } from './types';

const poll = (patch: Partial<StreamPoll>): StreamPoll => ({
  ok: true,
  chunks: [],
  done: false,
  cancelled: false,
  error: '',
  actions: [],
  content: '',
  approval_policy: 'always',
  provider: 'ollama',
  model: 'qwen3:8b',
  ...patch,
});

/** A program whose job answers the given polls in turn, then keeps answering the last. */
function program(answers: StreamPoll[]) {
  const polls: string[] = [];
  const cancels: string[] = [];
  window.quillmoor = {
    api: {
      poll_copilot_stream: async (id: unknown) => {
        polls.push(String(id));
        return answers[Math.min(polls.length - 1, answers.length - 1)];
      },
      cancel_copilot_stream: async (id: unknown) => {
        cancels.push(String(id));
        return true;
      },
    },
  };
  return { polls, cancels };
}

afterEach(() => {
  delete window.quillmoor;
  vi.useRealTimers();
});

describe('pollStream', () => {
  it('collects every piece in order and stops polling once the job is done', async () => {
    const { polls } = program([
      poll({ chunks: ['你好，'] }),
      poll({}),
      poll({ chunks: ['这是', '答案'] }),
      poll({ done: true, chunks: ['。'], content: '你好，这是答案。' }),
    ]);
    const pieces: string[] = [];
    let last: StreamPoll | undefined;
    for await (const p of pollStream('job-1', new AbortController().signal, 1)) {
      pieces.push(...p.chunks);
      last = p;
    }
    expect(pieces.join('')).toBe('你好，这是答案。');
    expect(last?.done).toBe(true);
    expect(polls).toEqual(['job-1', 'job-1', 'job-1', 'job-1']);
  });

  it('polls at a steady rate, one poll per interval', async () => {
    vi.useFakeTimers();
    const { polls } = program([poll({})]);
    const controller = new AbortController();
    const running = (async () => {
      for await (const _ of pollStream('job-2', controller.signal, 100));
    })();
    await vi.advanceTimersByTimeAsync(1000);
    expect(polls.length).toBeGreaterThanOrEqual(10);
    expect(polls.length).toBeLessThanOrEqual(11);
    controller.abort();
    await running;
  });

  it('asks the program to stop at once when aborted during the wait, and polls no more', async () => {
    vi.useFakeTimers();
    const { polls, cancels } = program([poll({ chunks: ['慢'] })]);
    const controller = new AbortController();
    const seen: string[] = [];
    const running = (async () => {
      for await (const p of pollStream('job-3', controller.signal, 60_000)) seen.push(...p.chunks);
    })();
    await vi.advanceTimersByTimeAsync(0);
    controller.abort();
    await running; // ends without waiting out the interval
    expect(cancels).toEqual(['job-3']);
    expect(polls).toHaveLength(1);
    expect(seen).toEqual(['慢']);
  });

  it('drops a poll that arrives after the abort', async () => {
    const controller = new AbortController();
    const { cancels } = program([]);
    window.quillmoor!.api!.poll_copilot_stream = async () => {
      controller.abort();
      return poll({ chunks: ['迟到的字'] });
    };
    const seen: string[] = [];
    for await (const p of pollStream('job-4', controller.signal, 1)) seen.push(...p.chunks);
    expect(seen).toEqual([]);
    expect(cancels).toEqual(['job-4']);
  });

  it('rejects with the program message when the job is gone', async () => {
    window.quillmoor = { api: { poll_copilot_stream: async () => ({ ok: false, error: '对话任务已结束或不存在' }) } };
    const run = async () => {
      for await (const _ of pollStream('gone', new AbortController().signal, 1));
    };
    await expect(run()).rejects.toThrow('对话任务已结束或不存在');
  });
});
