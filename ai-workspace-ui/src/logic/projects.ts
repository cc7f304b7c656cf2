// Project sub-task edits. The program recomputes progress from the list the
// page sends, so these only build the new list.
import type { ProjectTask } from '../types';

export function addSubtask(tasks: readonly ProjectTask[], title: string): ProjectTask[] | null {
  const clean = title.trim();
  if (!clean) return null;
  return [...tasks, { title: clean, done: false, order: tasks.length }];
}

/** Sets a sub-task's completion; its completion time follows (the program keeps what it gets). */
export function setSubtaskDone(
  tasks: readonly ProjectTask[],
  index: number,
  done: boolean,
  now: string,
): ProjectTask[] {
  return tasks.map((task, i) =>
    i === index
      ? { ...task, done, status: done ? 'completed' : 'pending', completed_at: done ? now : '' }
      : task,
  );
}

export function removeSubtask(tasks: readonly ProjectTask[], index: number): ProjectTask[] {
  return tasks.filter((_, i) => i !== index).map((task, i) => ({ ...task, order: i }));
}

export function renameSubtask(tasks: readonly ProjectTask[], index: number, title: string): ProjectTask[] | null {
  const clean = title.trim();
  if (!clean) return null;
  return tasks.map((task, i) => (i === index ? { ...task, title: clean, text: clean } : task));
}

/** Sub-tasks in the user's order. */
export function orderedSubtasks(tasks: readonly ProjectTask[]): { task: ProjectTask; index: number }[] {
  return tasks
    .map((task, index) => ({ task, index }))
    .sort((a, b) => (a.task.order ?? a.index) - (b.task.order ?? b.index) || a.index - b.index);
}

/** Days left until a "YYYY-MM-DD" deadline: negative when past, null when unreadable. */
export function daysUntil(deadline: string, today: Date = new Date()): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(deadline.trim());
  if (!match) return null;
  const end = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  const start = new Date(today.getFullYear(), today.getMonth(), today.getDate());
  return Math.round((end.getTime() - start.getTime()) / 86_400_000);
}

/** Why a typed progress cannot be saved; "" when it can. */
export function progressProblem(text: string): string {
  const value = text.trim();
  if (!/^\d+$/.test(value) || Number(value) > 100) return '进度请填写 0 到 100 之间的整数';
  return '';
}
