import { describe, expect, it } from 'vitest';
import type { Todo } from '../types';
import { remindText } from './dates';
import { EMPTY_FILTER, collectTags, moveByStep, moveNextTo, parseQuickAdd, parseTags, visibleTodos, sortForDisplay, type TodoFilter } from './todos';

let seq = 0;
const todo = (title: string, extra: Partial<Todo> = {}): Todo => {
  const id = extra._id ?? `t${seq++}`;
  return {
    id, _id: id, title, text: title, status: 'pending', done: false, priority: '中', created_at: '2026-07-31 09:00:00',
    completed_at: '', done_at: '', order: 0, note: '', remind_at: '', reminded: false, repeat: 'none', tags: [],
    pinned: false, project_id: '', ...extra,
  };
};

const todos = [
  todo('写周报', { _id: 'a', priority: '高', tags: ['周报', '写作'], order: 0 }),
  todo('客户回访', { _id: 'b', priority: '低', note: '电话确认报价', order: 1, done: true }),
  todo('Review 代码', { _id: 'c', pinned: true, tags: ['开发'], order: 2 }),
  todo('整理周会纪要', { _id: 'd', order: 3 }),
];

describe('visibleTodos', () => {
  it.each<[string, Partial<TodoFilter>, string[]]>([
    ['no filter: pinned, then open, then done', {}, ['c', 'a', 'd', 'b']],
    ['keyword in the title', { keyword: '周' }, ['a', 'd']],
    ['keyword in the note', { keyword: '报价' }, ['b']],
    ['keyword in a tag, any case', { keyword: 'review' }, ['c']],
    ['every keyword word must match', { keyword: '周 纪要' }, ['d']],
    ['priority', { priority: '高' }, ['a']],
    ['tag', { tag: '开发' }, ['c']],
    ['open only', { status: '未完成' }, ['c', 'a', 'd']],
    ['done only', { status: '已完成' }, ['b']],
    ['pinned only', { pinned_only: true }, ['c']],
    ['filters combine', { priority: '中', status: '未完成', keyword: '周' }, ['d']],
    ['nothing matches', { tag: '不存在' }, []],
  ])('%s', (_, patch, expected) => {
    expect(visibleTodos(todos, { ...EMPTY_FILTER, ...patch }).map((t) => t._id)).toEqual(expected);
  });

  it('orders by the manual order within a group and keeps stored sequence on ties', () => {
    const list = [todo('x', { _id: 'x', order: 5 }), todo('y', { _id: 'y', order: 1 }), todo('z', { _id: 'z', order: 1 })];
    expect(sortForDisplay(list).map((t) => t._id)).toEqual(['y', 'z', 'x']);
  });
});

describe('date views', () => {
  const now = new Date(2026, 6, 29, 14, 20);
  const dated = [
    todo('昨天的', { _id: 'late', remind_at: '2026-07-28 10:00' }),
    todo('今天早上的', { _id: 'morning', remind_at: '2026-07-29 09:00' }),
    todo('今天早上已完成', { _id: 'morning-done', remind_at: '2026-07-29 09:00', done: true }),
    todo('今晚', { _id: 'tonight', remind_at: '2026-07-29 20:00' }),
    todo('下周', { _id: 'week', remind_at: '2026-08-04 09:00' }),
    todo('下个月', { _id: 'month', remind_at: '2026-08-29 09:00' }),
    todo('没读懂的', { _id: 'typed', remind_at: '改天' }),
  ];
  it.each<[TodoFilter['view'], string[]]>([
    ['today', ['morning', 'tonight', 'morning-done']],
    ['overdue', ['late', 'morning']],
    ['planned', ['tonight', 'week']],
    ['all', ['late', 'morning', 'tonight', 'week', 'month', 'typed', 'morning-done']],
  ])('%s', (view, expected) => {
    expect(visibleTodos(dated, { ...EMPTY_FILTER, view }, now).map((t) => t._id)).toEqual(expected);
  });
});

describe('quick add', () => {
  const now = new Date(2026, 6, 29, 14, 20); // Wednesday
  it.each<[string, { text: string; tags: string[]; priority?: string; remind?: string; repeat?: string }]>([
    ['写周报 #周报 !高 明天 9点', { text: '写周报', tags: ['周报'], priority: '高', remind: '2026-07-30 09:00' }],
    ['明天下午3点 写周报 #工作 !高', { text: '写周报', tags: ['工作'], priority: '高', remind: '2026-07-30 15:00' }],
    ['周五 10点 交材料', { text: '交材料', tags: [], remind: '2026-07-31 10:00' }],
    ['和老王明天下午开会', { text: '和老王开会', tags: [], remind: '2026-07-30 15:00' }],
    ['给张三 下周一 打电话', { text: '给张三 打电话', tags: [], remind: '2026-08-03 09:00' }],
    ['今晚复盘 今天 23:59', { text: '今晚复盘', tags: [], remind: '2026-07-29 23:59' }],
    ['月底对账 每月', { text: '对账', tags: [], remind: '2026-07-31 09:00', repeat: '每月' }],
    ['每周一 10点 例会', { text: '例会', tags: [], remind: '2026-08-03 10:00', repeat: '每周一' }],
    ['交房租 每月15号', { text: '交房租', tags: [], remind: '2026-08-15 09:00', repeat: '每月15号' }],
    ['每天 喝水', { text: '喝水', tags: [], repeat: '每天' }],
    ['站会 工作日 9点', { text: '站会', tags: [], remind: '2026-07-30 09:00', repeat: '工作日' }], // today's 9:00 is gone
    ['跑步 每周一三五', { text: '跑步', tags: [], remind: '2026-07-31 09:00', repeat: '每周一三五' }],
    ['每周一三五 18点 跑步', { text: '跑步', tags: [], remind: '2026-07-29 18:00', repeat: '每周一三五' }],
    ['周六 工作日 加班', { text: '加班', tags: [], remind: '2026-08-03 09:00', repeat: '工作日' }], // moved to a workday
    ['每月最后一天 对账', { text: '对账', tags: [], remind: '2026-07-31 09:00', repeat: '每月最后一天' }],
    ['每两周 复盘', { text: '复盘', tags: [], repeat: '每两周' }],
    ['每年 12月25日 寄贺卡', { text: '寄贺卡', tags: [], remind: '2026-12-25 09:00', repeat: '每年' }],
    ['每天 8点 吃药', { text: '吃药', tags: [], remind: '2026-07-30 08:00', repeat: '每天' }], // a repeat never starts in the past
    ['整理工作日志 明天', { text: '整理工作日志', tags: [], remind: '2026-07-30 09:00' }],
    ['去2号楼开会', { text: '去2号楼开会', tags: [] }],
    ['整理第3点意见', { text: '整理第3点意见', tags: [] }],
    ['#客户 回电话 ！低 #客户 #跟进', { text: '回电话', tags: ['客户', '跟进'], priority: '低' }],
    ['整理发票!中', { text: '整理发票', tags: [], priority: '中' }],
    ['学习 C#入门', { text: '学习 C#入门', tags: [] }],
    ['看 !important 邮件', { text: '看 !important 邮件', tags: [] }],
    ['准备材料 下周一', { text: '准备材料', tags: [], remind: '2026-08-03 09:00' }],
    ['#周报', { text: '#周报', tags: [] }], // nothing would be left of the title
    ['明天', { text: '明天', tags: [] }],
    ['3天后', { text: '3天后', tags: [] }],
  ])('reads %j', (input, want) => {
    const got = parseQuickAdd(input, now);
    expect({
      text: got.text,
      tags: got.tags,
      ...(got.priority && { priority: got.priority }),
      ...(got.remindAt && { remind: remindText(got.remindAt) }),
      ...(got.repeat && { repeat: got.repeat.label }),
    }).toEqual(want);
  });
});

describe('tags', () => {
  it('collects the tags in use once, in first-seen order', () => {
    expect(collectTags(todos)).toEqual(['周报', '写作', '开发']);
  });

  it.each([
    ['周报, 写作', ['周报', '写作']],
    ['周报，写作、 复盘', ['周报', '写作', '复盘']],
    ['#紧急 #紧急  ', ['紧急']],
    ['   ', []],
  ])('parses %j', (text, expected) => {
    expect(parseTags(text)).toEqual(expected);
  });
});

describe('reordering', () => {
  const ids = ['a', 'b', 'c', 'd'];

  it.each<[string, string, 'before' | 'after', string[] | null]>([
    ['d', 'a', 'before', ['d', 'a', 'b', 'c']],
    ['a', 'd', 'after', ['b', 'c', 'd', 'a']],
    ['a', 'c', 'before', ['b', 'a', 'c', 'd']],
    ['c', 'b', 'after', null], // already there
    ['b', 'b', 'before', null],
    ['x', 'a', 'before', null],
  ])('moves %s %s… next to %s (%s)', (moved, target, place, expected) => {
    expect(moveNextTo(ids, moved, target, place)).toEqual(expected);
  });

  it('steps over the neighbour that is visible, skipping hidden tasks', () => {
    // b is filtered out: moving d up puts it before c, and b keeps its place.
    expect(moveByStep(ids, ['a', 'c', 'd'], 'd', -1)).toEqual(['a', 'b', 'd', 'c']);
    expect(moveByStep(ids, ['a', 'c', 'd'], 'a', 1)).toEqual(['b', 'c', 'a', 'd']);
    expect(moveByStep(ids, ids, 'a', -1)).toBeNull();
    expect(moveByStep(ids, ids, 'd', 1)).toBeNull();
  });
});
