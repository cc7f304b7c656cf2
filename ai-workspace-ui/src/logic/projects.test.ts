import { describe, expect, it } from 'vitest';
import type { ProjectTask } from '../types';
import { addSubtask, daysUntil, orderedSubtasks, progressProblem, removeSubtask, setSubtaskDone } from './projects';

const tasks: ProjectTask[] = [
  { id: 's1', title: '需求评审', done: true, order: 0, completed_at: '2026-07-30 10:00:00' },
  { id: 's2', title: '开发', done: false, order: 1, completed_at: '' },
  { id: 's3', title: '上线', done: false, order: 2, completed_at: '' },
];

describe('sub-tasks', () => {
  it('adds a trimmed, open sub-task at the end and refuses a blank one', () => {
    expect(addSubtask(tasks, '  测试  ')?.at(-1)).toEqual({ title: '测试', done: false, order: 3 });
    expect(addSubtask(tasks, '   ')).toBeNull();
  });

  it('sets and clears the completion time with the done mark', () => {
    const done = setSubtaskDone(tasks, 1, true, '2026-07-31 18:00:00');
    expect(done[1]).toMatchObject({ id: 's2', done: true, status: 'completed', completed_at: '2026-07-31 18:00:00' });
    expect(done[0]).toBe(tasks[0]);
    expect(setSubtaskDone(done, 1, false, 'x')[1]).toMatchObject({ done: false, status: 'pending', completed_at: '' });
  });

  it('removes one and renumbers the rest', () => {
    expect(removeSubtask(tasks, 0).map((t) => [t.id, t.order])).toEqual([
      ['s2', 0],
      ['s3', 1],
    ]);
  });

  it('lists by order, falling back to the position', () => {
    const list = [{ title: 'b', done: false, order: 2 }, { title: 'a', done: false, order: 0 }, { title: 'c', done: false }];
    expect(orderedSubtasks(list).map(({ task }) => task.title)).toEqual(['a', 'b', 'c']);
  });
});

describe('daysUntil', () => {
  const today = new Date(2026, 6, 31, 20, 0, 0);
  it.each([
    ['2026-07-31', 0],
    ['2026-08-03', 3],
    ['2026-07-29', -2],
    ['下周', null],
  ])('%s gives %s', (deadline, days) => {
    expect(daysUntil(deadline, today)).toBe(days);
  });
});

describe('progressProblem', () => {
  it.each([
    ['0', ''],
    ['100', ''],
    [' 42 ', ''],
    ['250', '进度请填写 0 到 100 之间的整数'],
    ['-5', '进度请填写 0 到 100 之间的整数'],
    ['12.5', '进度请填写 0 到 100 之间的整数'],
    ['', '进度请填写 0 到 100 之间的整数'],
  ])('%j', (text, problem) => {
    expect(progressProblem(text)).toBe(problem);
  });
});
