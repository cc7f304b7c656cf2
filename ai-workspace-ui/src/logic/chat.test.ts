import { describe, expect, it } from 'vitest';
import type { AgentAction, PublicState } from '../types';
import {
  TOOL_RESULT_PREFIX,
  admitPictures,
  cardStep,
  cardsFor,
  describeAction,
  historyOf,
  requestOf,
  runsWithoutAsking,
  toolRoundMessage,
  type ActionCard,
  type CardEvent,
  type CardStatus,
  type ChatEntry,
} from './chat';

const createTask: AgentAction = { type: 'create_task', title: '写周报', priority: '高', tags: ['周报'] };
const listWorkspace: AgentAction = { type: 'list_workspace', path: '.' };
const searchWeb: AgentAction = { type: 'search_web', query: '汇率' };

const card = (status: CardStatus, patch: Partial<ActionCard> = {}): ActionCard => ({ id: 'c', action: createTask, status, ...patch });
const entry = (patch: Partial<ChatEntry>): ChatEntry => ({
  id: 'e',
  role: 'assistant',
  text: '',
  createdAt: '',
  hidden: false,
  attachments: [],
  cards: [],
  ...patch,
});

describe('action cards', () => {
  const events: Record<string, CardEvent> = {
    approve: { kind: 'approve' },
    decline: { kind: 'decline' },
    succeeded: { kind: 'succeeded', undoToken: 'tok' },
    failed: { kind: 'failed', error: '任务不存在' },
    undo: { kind: 'undo' },
    undone: { kind: 'undone' },
  };
  // [status before, event, status after]; an event that does not fit leaves the card as it is
  it.each([
    ['proposed', 'approve', 'running'],
    ['proposed', 'decline', 'declined'],
    ['failed', 'approve', 'running'],
    ['failed', 'decline', 'declined'],
    ['running', 'approve', 'running'],
    ['running', 'succeeded', 'done'],
    ['running', 'failed', 'failed'],
    ['done', 'approve', 'done'],
    ['done', 'decline', 'done'],
    ['done', 'undo', 'undoing'],
    ['undoing', 'undone', 'undone'],
    ['undoing', 'failed', 'done'],
    ['declined', 'approve', 'declined'],
    ['undone', 'undo', 'undone'],
    ['undone', 'approve', 'undone'],
    ['proposed', 'succeeded', 'proposed'],
  ] as [CardStatus, string, CardStatus][])('%s + %s gives %s', (before, event, after) => {
    const start = card(before, before === 'done' || before === 'undoing' ? { undoToken: 'tok' } : {});
    const next = cardStep(start, events[event]);
    expect(next.status).toBe(after);
    if (before === after) expect(next).toBe(start);
  });

  it('keeps the undo token on a done card and drops it once undone', () => {
    const done = cardStep(card('running'), { kind: 'succeeded', undoToken: 'tok-1' });
    expect(done.undoToken).toBe('tok-1');
    const undone = cardStep(cardStep(done, { kind: 'undo' }), { kind: 'undone' });
    expect(undone.undoToken).toBeUndefined();
    expect(cardStep(undone, { kind: 'undo' })).toBe(undone);
  });

  it('offers no undo for a tool that answered without a token', () => {
    const done = cardStep(card('running', { action: listWorkspace }), { kind: 'succeeded', output: 'a.txt' });
    expect(cardStep(done, { kind: 'undo' })).toBe(done);
  });

  it.each([
    ['always', ['create_task', 'list_workspace', 'search_web'], []],
    ['trusted', ['create_task', 'list_workspace', 'search_web'], ['list_workspace', 'search_web']],
    ['read_only', ['list_workspace', 'search_web'], []],
  ] as const)('follows the approval policy "%s"', (policy, offered, automatic) => {
    const cards = cardsFor([createTask, listWorkspace, searchWeb], policy);
    expect(cards.map((c) => c.action.type)).toEqual(offered);
    expect(cards.filter((c) => runsWithoutAsking(c, policy)).map((c) => c.action.type)).toEqual(automatic);
  });
});

describe('tool round', () => {
  const tool = (status: CardStatus, output?: string, action = listWorkspace): ActionCard => ({ id: status, action, status, output });

  it('waits until every tool of the answer ran or was declined', () => {
    expect(toolRoundMessage(entry({ cards: [tool('done', 'a.txt'), tool('proposed', undefined, searchWeb)] }))).toBeNull();
    expect(toolRoundMessage(entry({ cards: [tool('done', 'a.txt'), tool('running', undefined, searchWeb)] }))).toBeNull();
  });

  it('sends nothing when every tool was declined, or the outputs went already', () => {
    expect(toolRoundMessage(entry({ cards: [tool('declined')] }))).toBeNull();
    expect(toolRoundMessage(entry({ cards: [tool('done', 'a.txt')], toolRoundSent: true }))).toBeNull();
  });

  it('carries every output behind the prefix, and a write card does not hold it back', () => {
    const message = toolRoundMessage(
      entry({ cards: [card('proposed'), tool('done', 'notes.txt\nplan.md'), tool('declined', undefined, searchWeb)] }),
    )!;
    expect(message.startsWith(`${TOOL_RESULT_PREFIX}\n`)).toBe(true);
    expect(message).toContain('notes.txt\nplan.md');
    expect(message).toContain('查看工作区目录');
    expect(message).not.toContain('联网搜索');
  });
});

describe('conversation', () => {
  const picture = { name: 'a.png', type: 'image/png', data_url: 'data:image/png;base64,AAAA' };
  const entries: ChatEntry[] = [
    entry({ id: 'q', role: 'user', text: '看图', attachments: [picture] }),
    entry({ id: 'a', text: '好的', cards: [card('done', { undoToken: 't' })] }),
    entry({ id: 't', role: 'user', text: `${TOOL_RESULT_PREFIX}\nx`, hidden: true }),
    entry({ id: 's', text: '写到一半', phase: 'streaming' }),
    entry({ id: 'old', role: 'user', text: '旧图', attachments: [{ name: 'b.png', type: 'image/png' }] }),
  ];

  it('stores no picture content and no unfinished answer', () => {
    const history = historyOf(entries);
    expect(history.map((m) => m.id)).toEqual(['q', 'a', 't', 'old']);
    expect(history[0].attachments).toEqual([{ name: 'a.png', type: 'image/png' }]);
    expect(history[2].hidden).toBe(true);
    expect(JSON.stringify(history)).not.toContain('base64');
  });

  it('sends the tool outputs and the pictures still held, nothing being written', () => {
    expect(requestOf(entries)).toEqual([
      { role: 'user', content: '看图', attachments: [picture] },
      { role: 'assistant', content: '好的' },
      { role: 'user', content: `${TOOL_RESULT_PREFIX}\nx` },
      { role: 'user', content: '旧图' },
    ]);
  });
});

describe('what a card shows', () => {
  const state = {
    todos: [{ id: 't1', _id: 't1', title: '旧标题', text: '旧标题', priority: '低', done: false, note: '', tags: [], project_id: '' }],
    projects: [{ id: 'p1', name: '官网改版', description: '', goal: '上线', deadline: '', status: '规划中' }],
  } as unknown as PublicState;

  it('shows the before and after of every changed task field', () => {
    const view = describeAction(
      { type: 'update_task', task_id: 't1', patch: { title: '新标题', text: '新标题', priority: '高', project_id: 'p1', done: true } },
      state,
    );
    expect(view.fields).toEqual([{ label: '任务', value: '旧标题' }]);
    expect(view.changes).toEqual([
      { label: '标题', before: '旧标题', after: '新标题' },
      { label: '优先级', before: '低', after: '高' },
      { label: '所属项目', before: '无', after: '官网改版' },
      { label: '状态', before: '未完成', after: '已完成' },
    ]);
  });

  it('names the project by its name and shows project changes', () => {
    const view = describeAction({ type: 'update_project', project_id: 'p1', patch: { goal: '下月上线', status: '进行中' } }, state);
    expect(view.fields).toEqual([{ label: '项目', value: '官网改版' }]);
    expect(view.changes).toEqual([
      { label: '目标', before: '上线', after: '下月上线' },
      { label: '状态', before: '规划中', after: '进行中' },
    ]);
  });

  it('lists the steps of a batch', () => {
    const view = describeAction({ type: 'batch', actions: [createTask, { type: 'complete_task', task_id: 't1' }] }, state);
    expect(view.title).toBe('批量操作（2 项）');
    expect(view.items.map((i) => i.title)).toEqual(['新建任务', '完成任务']);
    expect(view.items[0].fields).toContainEqual({ label: '标题', value: '写周报' });
    expect(view.items[1].changes).toEqual([{ label: '状态', before: '未完成', after: '已完成' }]);
  });
});

describe('pictures', () => {
  const file = (name: string, type: string, size = 1000) => ({ name, type, size });

  it.each([
    ['takes the four picture types', 0, [file('a.png', 'image/png'), file('b.jpg', 'image/jpeg'), file('c.webp', 'image/webp')], 3, ''],
    ['refuses other types', 0, [file('a.bmp', 'image/bmp'), file('b.gif', 'image/gif')], 1, '只能附加 PNG、JPEG、WEBP 或 GIF 图片（a.bmp）'],
    ['stops at three', 2, [file('a.png', 'image/png'), file('b.png', 'image/png')], 1, '每条消息最多附加 3 张图片'],
    ['refuses a picture too large to send', 0, [file('big.png', 'image/png', 6 * 1024 * 1024)], 0, '图片不能超过 5 MB（big.png）'],
  ])('%s', (_, already, files, count, refusal) => {
    const result = admitPictures(already, files);
    expect(result.accepted).toHaveLength(count);
    expect(result.refusal).toBe(refusal);
  });
});
