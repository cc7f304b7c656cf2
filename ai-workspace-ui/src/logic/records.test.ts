import { describe, expect, it } from 'vitest';
import type { WorkRecord } from '../types';
import { categoryChoices, filterRecords, groupByDay } from './records';

const record = (id: string, created_at: string, extra: Partial<WorkRecord> = {}): WorkRecord => ({
  id, content: `记录 ${id}`, created_at, updated_at: created_at, time: created_at, tags: [], category: '未分类',
  project_id: '', ...extra,
});

describe('groupByDay', () => {
  it('groups by day, newest day first and newest record first', () => {
    const groups = groupByDay([
      record('a', '2026-07-30 09:00:00'),
      record('b', '2026-07-31 08:00:00'),
      record('c', '2026-07-30 17:30:00'),
      record('d', '2026-07-31 18:00:00'),
      record('e', '2026-06-01 10:00:00'),
    ]);
    expect(groups.map((g) => [g.day, g.records.map((r) => r.id)])).toEqual([
      ['2026-07-31', ['d', 'b']],
      ['2026-07-30', ['c', 'a']],
      ['2026-06-01', ['e']],
    ]);
  });

  it('puts records of the same second in reverse stored order (the later added first)', () => {
    const groups = groupByDay([record('a', '2026-07-31 09:00:00'), record('b', '2026-07-31 09:00:00')]);
    expect(groups[0].records.map((r) => r.id)).toEqual(['b', 'a']);
  });

  it('reads the time alias and keeps undated records in a last group', () => {
    const groups = groupByDay([
      record('x', 'garbage'),
      record('y', '', { time: '2026-07-29 12:00:00' }),
      record('z', '2026-07-31 12:00:00'),
    ]);
    expect(groups.map((g) => g.day)).toEqual(['2026-07-31', '2026-07-29', '']);
    expect(groups[2].records[0].id).toBe('x');
  });

  it('gives no groups for no records', () => {
    expect(groupByDay([])).toEqual([]);
  });
});

describe('filterRecords', () => {
  const list = [
    record('a', '2026-07-31 09:00:00', { content: '评审首页设计', category: '会议', tags: ['首页'] }),
    record('b', '2026-07-31 10:00:00', { content: '修复登录问题', category: '开发' }),
    record('c', '2026-07-31 11:00:00', { content: '整理文档', category: '' }),
  ];

  it.each<[string, string, string[]]>([
    ['', '全部', ['a', 'b', 'c']],
    ['首页', '全部', ['a']],
    ['登录', '会议', []],
    ['', '开发', ['b']],
    ['', '未分类', ['c']], // an empty category counts as uncategorised
  ])('keyword %j, category %j', (keyword, category, expected) => {
    expect(filterRecords(list, keyword, category).map((r) => r.id)).toEqual(expected);
  });

  it('offers the defaults and then the categories in use', () => {
    const choices = categoryChoices(list.concat(record('d', '', { category: '出差' })));
    expect(choices[0]).toBe('未分类');
    expect(choices.filter((c) => c === '会议')).toHaveLength(1);
    expect(choices.at(-1)).toBe('出差');
  });
});
