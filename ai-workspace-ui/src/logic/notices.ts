// Messages for the user: failures (kept until dismissed) and confirmations.
import { createStore } from './store';

export type NoticeKind = 'error' | 'success' | 'info';

export interface Notice {
  id: number;
  kind: NoticeKind;
  text: string;
}

type Listener = (notices: Notice[]) => void;

const notices = createStore<Notice[]>([]);
let nextId = 1;

export function notify(kind: NoticeKind, text: string): number {
  const id = nextId++;
  // The same failure twice in a row is shown once.
  const next = [...notices.get().filter((n) => !(n.kind === kind && n.text === text)), { id, kind, text }];
  // At most four at a time; confirmations make room before failures do.
  while (next.length > 4) {
    const oldest = next.findIndex((n) => n.kind !== 'error');
    next.splice(oldest >= 0 ? oldest : 0, 1);
  }
  notices.set(next);
  if (kind !== 'error') setTimeout(() => dismiss(id), 3500);
  return id;
}

export function dismiss(id: number) {
  notices.set((list) => (list.some((n) => n.id === id) ? list.filter((n) => n.id !== id) : list));
}

/** Listens to the notices, starting with the ones shown now. */
export function subscribe(listener: Listener): () => void {
  listener(notices.get());
  return notices.subscribe(listener);
}
