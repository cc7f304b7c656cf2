// Messages for the user: confirmations go after a few seconds, failures after
// a little longer or as soon as the same kind of action succeeds; an undo offer
// stays as long as it may be taken up.
import { createStore } from './store';

export type NoticeKind = 'error' | 'success' | 'info';

export interface NoticeAction {
  label: string;
  run: () => void;
}

export interface Notice {
  id: number;
  kind: NoticeKind;
  text: string;
  /** The kind of action it reports; a success of the same topic clears its failures. */
  topic?: string;
  action?: NoticeAction;
}

export interface NoticeOptions {
  topic?: string;
  action?: NoticeAction;
  /** How long it stays; by default by kind (see NOTICE_MS). */
  ms?: number;
}

export const NOTICE_MS: Record<NoticeKind, number> = { success: 3000, info: 3000, error: 8000 };
const MAX_SHOWN = 4;

type Listener = (notices: Notice[]) => void;

const notices = createStore<Notice[]>([]);
const timers = new Map<number, ReturnType<typeof setTimeout>>();
let nextId = 1;

export function notify(kind: NoticeKind, text: string, options: NoticeOptions = {}): number {
  const id = nextId++;
  if (kind !== 'error' && options.topic) settle(options.topic);
  // The same message twice in a row is shown once.
  const next = [
    ...notices.get().filter((n) => !(n.kind === kind && n.text === text && !n.action)),
    { id, kind, text, topic: options.topic, action: options.action },
  ];
  // At most four at a time; confirmations make room before failures do.
  while (next.length > MAX_SHOWN) {
    const oldest = next.findIndex((n) => n.kind !== 'error');
    next.splice(oldest >= 0 ? oldest : 0, 1);
  }
  set(next);
  timers.set(
    id,
    setTimeout(() => dismiss(id), options.ms ?? NOTICE_MS[kind]),
  );
  return id;
}

/** The action of this kind went well: its failures are no longer news. */
export function settle(topic: string) {
  set(notices.get().filter((n) => !(n.kind === 'error' && n.topic === topic)));
}

export function dismiss(id: number) {
  set(notices.get().filter((n) => n.id !== id));
}

/** Takes away every notice of a topic (the task list's undo offers, when the list is left). */
export function dismissTopic(topic: string) {
  set(notices.get().filter((n) => n.topic !== topic));
}

/** Forgets every notice, as at sign-out. */
export function clearNotices() {
  set([]);
}

function set(next: Notice[]) {
  const current = notices.get();
  if (next.length === current.length && next.every((n, i) => n === current[i])) return;
  for (const gone of current.filter((n) => !next.includes(n))) {
    clearTimeout(timers.get(gone.id));
    timers.delete(gone.id);
  }
  notices.set(next);
}

/** Listens to the notices, starting with the ones shown now. */
export function subscribe(listener: Listener): () => void {
  listener(notices.get());
  return notices.subscribe(listener);
}
