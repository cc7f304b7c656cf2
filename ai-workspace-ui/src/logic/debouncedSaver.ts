// Saves the latest text (or any value) a short while after the last change.
// Saves never overlap, the newest value is always the last one sent, and
// `flush` sends whatever is waiting at once, so nothing is lost when the page
// goes.

export type SaverStatus = 'idle' | 'pending' | 'saving' | 'saved' | 'error';

export interface SaverOptions {
  delayMs: number;
  onError: (reason: unknown) => void;
  onStatus?: (status: SaverStatus) => void;
  timers?: {
    set: (fn: () => void, ms: number) => unknown;
    clear: (handle: unknown) => void;
  };
}

export interface DebouncedSaver<T = string> {
  /** Records new text and restarts the delay. */
  update(text: T): void;
  /** Sends waiting text now; resolves when everything sent has settled. */
  flush(): Promise<void>;
  /**
   * For a page that is going away: sends waiting text at once, even while an
   * earlier save is still running (that one is followed by the newest again).
   */
  flushNow(): void;
  /** True while text is waiting or being saved. */
  readonly dirty: boolean;
  dispose(): void;
}

export function createDebouncedSaver<T = string>(
  save: (text: T) => Promise<unknown>,
  options: SaverOptions,
): DebouncedSaver<T> {
  const timers = options.timers ?? {
    set: (fn: () => void, ms: number) => setTimeout(fn, ms),
    clear: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  let pending: T | undefined;
  let inflight: Promise<void> | null = null;
  let timer: unknown = null;
  let disposed = false;

  const status = (s: SaverStatus) => options.onStatus?.(s);

  const clearTimer = () => {
    if (timer !== null) timers.clear(timer);
    timer = null;
  };

  // The save starts synchronously: a page that is being closed gets no
  // further turn of the event loop.
  const send = (text: T): Promise<void> => {
    let started: Promise<unknown>;
    try {
      started = Promise.resolve(save(text));
    } catch (reason) {
      started = Promise.reject(reason);
    }
    return started.then(
        () => {
          if (pending === undefined) status('saved');
        },
        (reason) => {
          // Keep the text so that the next change or flush sends it again.
          if (pending === undefined) pending = text;
          status('error');
          options.onError(reason);
        },
      );
  };

  const start = () => {
    const text = pending as T;
    pending = undefined;
    status('saving');
    const current: Promise<void> = send(text).finally(() => {
      if (inflight === current) inflight = null;
    });
    inflight = current;
  };

  const flush = async () => {
    clearTimer();
    while (inflight) await inflight;
    if (pending === undefined) return;
    start();
    while (inflight) await inflight;
  };

  return {
    update(text: T) {
      if (disposed) return;
      pending = text;
      status('pending');
      clearTimer();
      timer = timers.set(() => {
        timer = null;
        void flush();
      }, options.delayMs);
    },
    flush,
    flushNow() {
      clearTimer();
      if (pending === undefined) return;
      if (!inflight) {
        start();
        return;
      }
      void send(pending);
      void flush();
    },
    get dirty() {
      return pending !== undefined || inflight !== null;
    },
    dispose() {
      disposed = true;
      clearTimer();
    },
  };
}
