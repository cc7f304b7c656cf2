// What the parts of the tasks screen share: a task's id, the priority chips,
// the undo offer, and the keyboard's place in the list.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useApp } from '../../app/context';
import { dismiss, dismissTopic, notify } from '../../logic/notices';
import { removedTodos, taskHistory, type UndoStep } from '../../logic/undo';
import type { Priority, Todo } from '../../types';

const UNDO_MS = 6000;

export const PRIORITY_CLASS: Record<Priority, string> = { 高: 'high', 中: 'mid', 低: 'low' };
export const idOf = (todo: Todo) => todo._id || todo.id;

/** The topic of the task list's undo offers, taken away when the list is left. */
export const UNDO_TOPIC = 'task-undo';

/**
 * Records a step that can be undone and offers it in a notice; undone either way
 * (the notice or Ctrl+Z), the offer goes.
 */
export function offerUndo(text: string, undo: () => Promise<unknown>) {
  let offer = 0;
  const step: UndoStep = taskHistory.push({
    text,
    undo: () => {
      dismiss(offer);
      return undo();
    },
  });
  offer = notify('success', text, {
    ms: UNDO_MS,
    topic: UNDO_TOPIC,
    action: { label: '撤销', run: () => void taskHistory.undo(step) },
  });
}

/**
 * What a screen that changes tasks does with its undo offers: Ctrl+Z undoes the
 * last change (unless a field is being typed in or a dialog is open), and the
 * offers go when another screen opens.
 */
export function useTaskUndo() {
  useEffect(() => () => dismissTopic(UNDO_TOPIC), []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.key.toLowerCase() !== 'z') return;
      const target = event.target as HTMLElement | null;
      if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
      if (document.querySelector('.modal')) return;
      event.preventDefault();
      void taskHistory.undo().then((undone) => {
        if (!undone) notify('info', '没有可以撤销的操作');
      });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}

/**
 * The keyboard's place in the task list: the row Tab reaches, the row to focus
 * once the list has been drawn again (after a move, a completion, an undo).
 */
export function useListFocus() {
  const { stateCall } = useApp();
  const listRef = useRef<HTMLUListElement>(null);
  const focusAfterRender = useRef('');
  // What had the keyboard when a row was asked to be focused: if the user has moved
  // on to something else by the time the answer is drawn, the focus stays there.
  const focusFrom = useRef<Element | null>(null);
  const focusLater = (id: string) => {
    focusAfterRender.current = id;
    focusFrom.current = document.activeElement;
  };
  const [activeId, setActiveId] = useState('');

  const rowOf = (id: string) => listRef.current?.querySelector<HTMLElement>(`li[data-id="${CSS.escape(id)}"]`) ?? null;

  /** Puts removed todos back, then focuses the first of them. */
  const restore = async (entries: ReturnType<typeof removedTodos>) => {
    const first = entries[0] ? idOf(entries[0].todo) : '';
    focusLater(first);
    if (await stateCall('restore_todos', [entries])) setActiveId(first);
    else focusAfterRender.current = '';
  };

  return { listRef, focusAfterRender, focusFrom, focusLater, activeId, setActiveId, rowOf, restore };
}

export type ListFocus = ReturnType<typeof useListFocus>;
