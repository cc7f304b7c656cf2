// Collects a streamed answer: polls its job at a steady rate until the job is
// done. Aborting the signal asks the program to stop the job at once and ends
// the polling; what was collected so far stays with the caller. Streaming
// never shows the blocking busy overlay: the chat shows its own progress.
import { call, callEnvelope } from './bridge';
import type { StreamPoll } from './types';

export const POLL_INTERVAL_MS = 120;

function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal.addEventListener('abort', done, { once: true });
  });
}

/**
 * Yields every poll of the job, the last one with `done` true. A failed poll
 * (the job gone, the program away) rejects with the program's message.
 */
export async function* pollStream(
  jobId: string,
  signal: AbortSignal,
  intervalMs = POLL_INTERVAL_MS,
): AsyncGenerator<StreamPoll, void, undefined> {
  let cancelled = false;
  const cancel = () => {
    if (cancelled) return;
    cancelled = true;
    // false only means the job had already ended; nothing to tell the user
    void call('cancel_copilot_stream', jobId).catch(() => false);
  };
  if (signal.aborted) {
    cancel();
    return;
  }
  signal.addEventListener('abort', cancel, { once: true });
  try {
    for (;;) {
      const poll = await callEnvelope('poll_copilot_stream', jobId);
      if (signal.aborted) return;
      yield poll;
      if (poll.done) return;
      await pause(intervalMs, signal);
      if (signal.aborted) return;
    }
  } finally {
    signal.removeEventListener('abort', cancel);
  }
}
