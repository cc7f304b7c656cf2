import { describe, expect, it } from 'vitest';
import type { PublicState } from '../types';
import { applyChanges } from './stateChanges';

const todo = (id: string, text: string) => ({ id, _id: id, text });
const before = {
  memo: '旧',
  metrics: { total: 3 },
  todos: [todo('a', '一'), todo('b', '二'), todo('c', '三')],
  projects: [{ id: 'p', name: '发布' }],
  work_records: [],
  focus_sessions: [{ id: 'f', minutes: 25 }],
} as unknown as PublicState;

describe('applyChanges', () => {
  it.each([
    ['a changed record in place', { todos: { records: [todo('b', '二!')] } }, ['一', '二!', '三']],
    ['a new one at the end', { todos: { records: [todo('b', '二!'), todo('d', '四')] } }, ['一', '二!', '三', '四']],
    ['a new one with the order', { todos: { records: [todo('d', '四')], ids: ['d', 'a', 'b', 'c'] } }, ['四', '一', '二', '三']],
    ['one gone', { todos: { records: [], ids: ['a', 'c'] } }, ['一', '三']],
    ['moved and changed', { todos: { records: [todo('c', '三!')], ids: ['c', 'b', 'a'] } }, ['三!', '二', '一']],
    ['a whole list', { todos: { whole: [todo('x', '整')] } }, ['整']],
  ])('takes %s', (_, records, texts) => {
    const next = applyChanges(before, { version: 2, state: { memo: '新' }, records });
    expect((next.todos as unknown as { text: string }[]).map((t) => t.text)).toEqual(texts);
    expect(next.memo).toBe('新');
    // What did not change stays the same objects, so the page's memos hold.
    expect(next.projects).toBe(before.projects);
    expect(next.focus_sessions).toBe(before.focus_sessions);
    expect(before.todos.map((t) => t.text)).toEqual(['一', '二', '三']);
  });

  it('keeps unchanged records as they were', () => {
    const next = applyChanges(before, { version: 2, records: { todos: { records: [todo('b', '二!')] } } });
    expect(next.todos[0]).toBe(before.todos[0]);
  });

  it('takes a whole state, and refuses an answer that does not fit', () => {
    const full = { ...before, memo: '全' };
    expect(applyChanges(before, { version: 9, full })).toBe(full);
    expect(() => applyChanges(before, { version: 2, records: { todos: { records: [], ids: ['zz'] } } })).toThrow();
  });
});
