import { describe, expect, it } from 'vitest';
import type { ChatEntry } from './chat';
import { branch, flip, versionOf } from './versions';

const entry = (id: string, role: 'user' | 'assistant' = 'assistant'): ChatEntry => ({
  id,
  role,
  text: id,
  createdAt: '',
  hidden: false,
  attachments: [],
  cards: [],
});
const ids = (entries: ChatEntry[]) => entries.map((e) => e.id);
const talk = [entry('q1', 'user'), entry('a1'), entry('q2', 'user'), entry('a2'), entry('q3', 'user'), entry('a3')];

describe('versions of a conversation', () => {
  it('replaces everything after an edited question and flips back to it', () => {
    const edited = branch(talk, 2, [entry('q2b', 'user'), entry('a2b')]);
    expect(ids(edited)).toEqual(['q1', 'a1', 'q2b', 'a2b']);
    expect(versionOf(edited[2])).toEqual({ current: 2, total: 2 });

    const back = flip(edited, 2, 0);
    expect(ids(back)).toEqual(ids(talk));
    expect(versionOf(back[2])).toEqual({ current: 1, total: 2 });
    expect(ids(flip(back, 2, 1))).toEqual(['q1', 'a1', 'q2b', 'a2b']);
  });

  it('adds a version for every answer written again, each one reachable', () => {
    let entries = branch(talk.slice(0, 4), 3, [entry('a2b')]);
    entries = branch(entries, 3, [entry('a2c')]);
    expect(versionOf(entries[3])).toEqual({ current: 3, total: 3 });
    expect([0, 1, 2].map((to) => flip(entries, 3, to)[3].id)).toEqual(['a2', 'a2b', 'a2c']);
    // a version made while an older one is shown is added after the others
    const fourth = branch(flip(entries, 3, 0), 3, [entry('a2d')]);
    expect(versionOf(fourth[3])).toEqual({ current: 4, total: 4 });
    expect([0, 1, 2].map((to) => flip(fourth, 3, to)[3].id)).toEqual(['a2', 'a2b', 'a2c']);
  });

  it('keeps what changed in the shown version when flipping away and back', () => {
    const entries = branch(talk.slice(0, 2), 1, [entry('a1b')]).map((e) => (e.id === 'a1b' ? { ...e, text: '已执行' } : e));
    const again = flip(flip(entries, 1, 0), 1, 1);
    expect(again[1].text).toBe('已执行');
    expect(versionOf(again[1])).toEqual({ current: 2, total: 2 });
  });

  it('keeps the versions of a later entry inside an earlier version', () => {
    const inner = branch(talk, 5, [entry('a3b')]);
    const outer = branch(inner, 2, [entry('q2b', 'user')]);
    const restored = flip(outer, 2, 0);
    expect(ids(restored)).toEqual(['q1', 'a1', 'q2', 'a2', 'q3', 'a3b']);
    expect(versionOf(restored[5])).toEqual({ current: 2, total: 2 });
  });

  it.each([
    ['a version that does not exist', 5],
    ['one below the first', -1],
    ['the one shown', 1],
  ])('leaves the entries as they are for %s', (_, to) => {
    const entries = branch(talk, 3, [entry('a2b')]);
    expect(flip(entries, 3, to)).toBe(entries);
    expect(versionOf(talk[3])).toBeNull();
  });
});
