import { describe, expect, it } from 'vitest';
import type { ConversationSummary } from '../types';
import type { ChatEntry } from './chat';
import { UNFINISHED_ACTION, entriesOf, listed, recordOf, titleFrom } from './conversations';
import { branch } from './versions';

const item = (id: string, title: string, updated_at: string): ConversationSummary => ({ id, title, created_at: '2026-07-01 09:00:00', updated_at, message_count: 2 });
const items = [
  item('a', '周报整理', '2026-07-30 09:00:00'),
  item('b', 'Weekly plan', '2026-07-31 18:00:00'),
  item('c', '新对话', '2026-07-31 08:30:00'),
];

describe('the list of conversations', () => {
  it.each([
    ['', ['b', 'c', 'a']],
    ['   ', ['b', 'c', 'a']],
    ['周报', ['a']],
    ['WEEK', ['b']],
    [' plan ', ['b']],
    ['对话', ['c']],
    ['没有', []],
  ])('with the search "%s" shows %j, newest first', (query, expected) => {
    expect(listed(items, query).map((c) => c.id)).toEqual(expected);
  });

  it.each([
    ['  季度  汇报 ', { title: '季度 汇报' }],
    ['', { error: '对话标题不能为空' }],
    [' \n ', { error: '对话标题不能为空' }],
  ])('takes the title "%s" as %j', (input, expected) => {
    expect(titleFrom(input)).toEqual(expected);
  });
});

describe('the record of a conversation', () => {
  const base = { createdAt: '2026-07-31 10:00:00', hidden: false, cards: [], attachments: [] };
  const question: ChatEntry = {
    ...base,
    id: 'q',
    role: 'user',
    text: '看看这张图',
    attachments: [{ name: 'a.png', type: 'image/png', data_url: 'data:image/png;base64,BIG', preview: 'data:image/jpeg;base64,SMALL' }],
  };
  const answer: ChatEntry = {
    ...base,
    id: 'a',
    role: 'assistant',
    text: '好的',
    policy: 'always',
    cards: [
      { id: 'k1', action: { type: 'create_task', title: '写周报' }, status: 'done', undoToken: 'tok-1' },
      { id: 'k2', action: { type: 'delete_task', task_id: 't' }, status: 'declined' },
      { id: 'k3', action: { type: 'complete_task', task_id: 't' }, status: 'running' },
    ],
  };
  const failed: ChatEntry = { ...base, id: 'f', role: 'assistant', text: '', phase: 'failed', error: '模型服务响应超时', setup: undefined };
  const stopped: ChatEntry = { ...base, id: 's', role: 'assistant', text: '写到一半', phase: 'streaming' };
  const entries = [question, ...branch([answer, failed], 1, [stopped])];
  const restored = entriesOf(JSON.parse(JSON.stringify(recordOf(entries))));

  it('draws the conversation again as it was: cards with their state and undo token, errors, versions', () => {
    expect(restored.map((e) => [e.id, e.phase])).toEqual([
      ['q', undefined],
      ['a', undefined],
      ['s', 'stopped'],
    ]);
    expect(restored[1].cards.map((c) => [c.status, c.undoToken])).toEqual([
      ['done', 'tok-1'],
      ['declined', undefined],
      ['failed', undefined],
    ]);
    expect(restored[1].cards[2].error).toBe(UNFINISHED_ACTION);
    expect(restored[1].policy).toBe('always');
    expect(restored[2].text).toBe('写到一半');
    const earlier = restored[2].versions!.tails[0];
    expect(earlier.map((e) => [e.id, e.phase, e.error])).toEqual([['f', 'failed', '模型服务响应超时']]);
  });

  it('keeps only the small preview of a picture, to show and never to send', () => {
    const saved = JSON.stringify(recordOf(entries));
    expect(saved).toContain('SMALL');
    expect(saved).not.toContain('BIG');
    expect(restored[0].attachments).toEqual([{ name: 'a.png', type: 'image/png', preview: 'data:image/jpeg;base64,SMALL' }]);
  });

  it('reads an older plain history, tool outputs folded', () => {
    const history = [
      { id: 'h1', role: 'user', text: '[小Quillmoor只读工具执行结果]\nplan.md', createdAt: '', context: '', hidden: false, attachments: [] },
      { id: 'h2', role: 'assistant', text: '好', createdAt: '' },
      { id: 'h3', role: 'system', text: '?' },
      'junk',
    ];
    expect(entriesOf(history).map((e) => [e.id, e.hidden, e.cards.length])).toEqual([
      ['h1', true, 0],
      ['h2', false, 0],
    ]);
  });
});
