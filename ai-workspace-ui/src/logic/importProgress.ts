// Progress of a Codex memory import, read by polling the program while the
// import call runs: one question at a time, and nothing reported after stop.

export interface ImportProgress {
  running: boolean;
  sessions_done: number;
  sessions_total: number;
  bytes_read: number;
  bytes_total: number;
}

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

/** Reads an answer of `get_codex_import_progress`; anything unusable counts as nothing done. */
export function readProgress(answer: unknown): ImportProgress {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  return {
    running: a.running === true,
    sessions_done: count(a.sessions_done),
    sessions_total: count(a.sessions_total),
    bytes_read: count(a.bytes_read),
    bytes_total: count(a.bytes_total),
  };
}

/**
 * The share done, from 0 to 1, or null while nothing tells (the bar then
 * shows that work goes on without a figure). Bytes say more than sessions,
 * since one session log may be far larger than the others.
 */
export function progressFraction(p: ImportProgress): number | null {
  const share = (done: number, total: number) => Math.min(1, done / total);
  if (p.bytes_total > 0) return share(p.bytes_read, p.bytes_total);
  if (p.sessions_total > 0) return share(p.sessions_done, p.sessions_total);
  return null;
}

const UNITS = ['B', 'KB', 'MB', 'GB'];

export function byteText(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(value < 10 ? 1 : 0)} ${UNITS[unit]}`;
}

export function progressText(p: ImportProgress): string {
  const parts: string[] = [];
  if (p.sessions_total > 0) parts.push(`会话 ${Math.min(p.sessions_done, p.sessions_total)}/${p.sessions_total}`);
  if (p.bytes_total > 0) parts.push(`${byteText(Math.min(p.bytes_read, p.bytes_total))} / ${byteText(p.bytes_total)}`);
  return parts.length ? parts.join('，') : '正在准备…';
}

export interface ProgressPoller {
  stop(): void;
}

/**
 * Asks `fetch` for the progress every `intervalMs`, waiting for each answer
 * before the next question, and hands every answer to `onProgress` until
 * `stop` is called. A failed question ends the polling (the bar then simply
 * waits for the import to finish).
 */
export function pollProgress(
  fetch: () => Promise<unknown>,
  onProgress: (progress: ImportProgress) => void,
  intervalMs = 250,
): ProgressPoller {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const tick = async () => {
    timer = undefined;
    let answer: unknown;
    try {
      answer = await fetch();
    } catch {
      stopped = true;
      return;
    }
    if (stopped) return;
    onProgress(readProgress(answer));
    timer = setTimeout(tick, intervalMs);
  };
  void tick();
  return {
    stop() {
      stopped = true;
      if (timer !== undefined) clearTimeout(timer);
    },
  };
}
