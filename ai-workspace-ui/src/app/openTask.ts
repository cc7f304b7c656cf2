// "Open this task" from outside the task list (a reminder, a notification):
// the workspace shows the tasks screen and the list scrolls to the row and
// selects it.
import { useEffect } from 'preact/hooks';
import { notify } from '../logic/notices';
import { createStore } from '../logic/store';
import { useStore } from './useStore';

const request = createStore<{ id: string } | null>(null);

export function openTask(id: string) {
  request.set({ id });
}

export const useOpenTaskRequest = () => useStore(request);

/**
 * For the task list: brings the requested row into view, focused and marked
 * for a moment. `reveal` scrolls the list to a row (drawing it when it was out
 * of view) and hands it over, or null when the list has no such row.
 */
export function useOpenedTask(listRendered: unknown, reveal: (id: string) => Promise<HTMLElement | null>) {
  // Runs after the list has rendered, so a missing row is not in the list.
  const wanted = useStore(request);
  useEffect(() => {
    if (!wanted) return;
    request.set(null);
    void reveal(wanted.id).then((row) => {
      if (!row) {
        notify('info', '这个任务不在当前筛选结果中，或已被删除');
        return;
      }
      row.focus({ preventScroll: true });
      row.classList.add('task-opened');
      setTimeout(() => row.classList.remove('task-opened'), 2400);
    });
  }, [wanted, listRendered]);
}
