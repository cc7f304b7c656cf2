import { describe, expect, it, vi } from 'vitest';
import type { Todo } from '../types';
import { createUndoHistory, removedTodos } from './undo';

const todo = (id: string, extra: Partial<Todo> = {}) => ({ id, _id: id, title: id, done: false, ...extra }) as Todo;

describe('undo history', () => {
  it('undoes the newest step first, each step once', async () => {
    const done: string[] = [];
    const history = createUndoHistory();
    const first = history.push({ text: '已删除', undo: async () => void done.push('first') });
    history.push({ text: '已完成', undo: async () => void done.push('second') });
    expect(await history.undo()).toBe(true);
    expect(await history.undo(first)).toBe(true);
    expect(await history.undo(first)).toBe(false); // its notice clicked after Ctrl+Z
    expect(await history.undo()).toBe(false);
    expect(done).toEqual(['second', 'first']);
  });

  it('keeps only the newest steps', async () => {
    const undo = vi.fn(async () => {});
    const history = createUndoHistory(2);
    const oldest = history.push({ text: 'a', undo });
    history.push({ text: 'b', undo });
    history.push({ text: 'c', undo });
    expect(history.size()).toBe(2);
    expect(await history.undo(oldest)).toBe(false);
    expect(undo).not.toHaveBeenCalled();
  });

  it('waits for a change still on its way before undoing the newest step', async () => {
    const done: string[] = [];
    const history = createUndoHistory();
    history.push({ text: 'older', undo: async () => void done.push('older') });
    let answer!: () => void;
    const reply = new Promise<void>((resolve) => (answer = resolve));
    void history.during(
      (async () => {
        await reply;
        history.push({ text: '已完成', undo: async () => void done.push('completed') });
      })(),
    );
    void history.during(Promise.reject(new Error('refused'))).catch(() => {});
    const undone = history.undo(); // Ctrl+Z before the program answered
    answer();
    expect(await undone).toBe(true);
    expect(done).toEqual(['completed']);
  });

  it('forgets everything when cleared', async () => {
    const undo = vi.fn(async () => {});
    const history = createUndoHistory();
    history.push({ text: 'a', undo });
    history.clear();
    expect(await history.undo()).toBe(false);
    expect(undo).not.toHaveBeenCalled();
  });
});

describe('removedTodos', () => {
  it('keeps each removed todo with its place in the stored list, as a copy', () => {
    const todos = [todo('a'), todo('b', { done: true, tags: ['x'] }), todo('c'), todo('d', { done: true })];
    const removed = removedTodos(todos, (t) => t.done);
    expect(removed.map((r) => [r.index, r.todo._id])).toEqual([
      [1, 'b'],
      [3, 'd'],
    ]);
    todos[1].tags.push('changed later');
    expect(removed[0].todo.tags).toEqual(['x']);
  });
});
