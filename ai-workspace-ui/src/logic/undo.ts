// Undo instead of "are you sure": a change happens at once and the page keeps
// what it takes to put things back, newest first. Each step is undone once,
// from its notice or with Ctrl+Z. A change still on its way to the program is
// waited for, so Ctrl+Z pressed right after Space undoes that change.
import type { Todo } from '../types';

export interface UndoStep {
  /** What happened, for the notice: "已删除". */
  text: string;
  undo: () => Promise<unknown>;
}

export interface UndoHistory {
  push(step: UndoStep): UndoStep;
  /** Undoes `step` (by default the newest); false when it is gone or was undone already. */
  undo(step?: UndoStep): Promise<boolean>;
  /** Marks a change on its way; undo() waits until it has settled (and offered its step). */
  during<T>(work: Promise<T>): Promise<T>;
  clear(): void;
  size(): number;
}

export function createUndoHistory(limit = 20): UndoHistory {
  let steps: UndoStep[] = [];
  const pending = new Set<Promise<unknown>>();
  return {
    push(step) {
      steps = [...steps.slice(-(limit - 1)), step];
      return step;
    },
    async undo(chosen) {
      while (!chosen && pending.size > 0) await Promise.allSettled([...pending]);
      const step = chosen ?? steps[steps.length - 1];
      if (!step || !steps.includes(step)) return false;
      steps = steps.filter((s) => s !== step);
      await step.undo();
      return true;
    },
    during(work) {
      const settled: Promise<unknown> = work.then(
        () => pending.delete(settled),
        () => pending.delete(settled),
      );
      pending.add(settled);
      return work;
    },
    clear() {
      steps = [];
    },
    size: () => steps.length,
  };
}

export interface RemovedTodo {
  index: number;
  todo: Todo;
}

/** The todos a removal takes away, each with its place in the stored list. */
export function removedTodos(todos: readonly Todo[], removes: (todo: Todo) => boolean): RemovedTodo[] {
  return todos.flatMap((todo, index) => (removes(todo) ? [{ index, todo: structuredClone(todo) }] : []));
}

/** The patch that makes a completed task what it was before: open, with its reminder as it stood. */
export function reopenPatch(before: Todo): Partial<Todo> {
  return { done: false, remind_at: before.remind_at, reminded: before.reminded };
}

/** The undo history of the task list, kept across screens and emptied at sign-out. */
export const taskHistory = createUndoHistory();
