// Messages for the user: failures (kept until dismissed) and confirmations.
export type NoticeKind = 'error' | 'success' | 'info';

export interface Notice {
  id: number;
  kind: NoticeKind;
  text: string;
}

type Listener = (notices: Notice[]) => void;

let notices: Notice[] = [];
let nextId = 1;
const listeners = new Set<Listener>();

const publish = () => {
  for (const listener of listeners) listener(notices);
};

export function notify(kind: NoticeKind, text: string): number {
  const id = nextId++;
  // The same failure twice in a row is shown once.
  const next = [...notices.filter((n) => !(n.kind === kind && n.text === text)), { id, kind, text }];
  // At most four at a time; confirmations make room before failures do.
  while (next.length > 4) {
    const oldest = next.findIndex((n) => n.kind !== 'error');
    next.splice(oldest >= 0 ? oldest : 0, 1);
  }
  notices = next;
  publish();
  if (kind !== 'error') setTimeout(() => dismiss(id), 3500);
  return id;
}

export function dismiss(id: number) {
  const next = notices.filter((n) => n.id !== id);
  if (next.length !== notices.length) {
    notices = next;
    publish();
  }
}

export function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  listener(notices);
  return () => listeners.delete(listener);
}
