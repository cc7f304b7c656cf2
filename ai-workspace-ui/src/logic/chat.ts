// The assistant's conversation as the page keeps it: the entries, what is
// sent with a request and stored as history, and the cards of the actions an
// answer proposes with the steps each card may take.
import type {
  AgentAction,
  ApprovalPolicy,
  AssistantSetup,
  ChatAttachment,
  ChatRequestMessage,
  CopilotMessage,
  Project,
  PublicState,
  ReadOnlyToolType,
  Todo,
} from '../types';

/** Every tool output the page sends back begins with this line. */
export const TOOL_RESULT_PREFIX = '[小Quillmoor只读工具执行结果]';
/** The question sent when the user sends pictures without words. */
export const PICTURE_ONLY_QUESTION = '请看看这些图片。';

export type CardStatus = 'proposed' | 'running' | 'done' | 'failed' | 'declined' | 'undoing' | 'undone';

export interface ActionCard {
  id: string;
  action: AgentAction;
  status: CardStatus;
  error?: string;
  undoToken?: string;
  output?: string;
}

/**
 * A picture of a question. `data_url` is the picture itself, sent again with
 * later questions while the page holds it; `preview` is the small copy that is
 * stored with the conversation and only ever shown.
 */
export interface ChatPicture {
  name: string;
  type: string;
  data_url?: string;
  preview?: string;
}

/**
 * The other versions of the conversation from an entry on, after a question
 * was edited or an answer written again. `tails[at]` stands for the entries
 * shown now and is kept empty; every other tail is a whole earlier (or later)
 * version from this entry to the end.
 */
export interface Versions {
  at: number;
  tails: ChatEntry[][];
}

export interface ChatEntry {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  createdAt: string;
  /** Tool outputs sent back to the assistant: kept and sent, shown folded. */
  hidden: boolean;
  attachments: ChatPicture[];
  /** How the answer ended, when it did not end with an answer. */
  phase?: 'streaming' | 'stopped' | 'failed';
  error?: string;
  cards: ActionCard[];
  policy?: ApprovalPolicy;
  /** The outputs of this answer's tools went back to the assistant. */
  toolRoundSent?: boolean;
  versions?: Versions;
  /** The assistant could not answer for want of a provider: what the check found. Never stored. */
  setup?: AssistantSetup;
}

const READ_ONLY_TOOLS: ReadOnlyToolType[] = ['fetch_url', 'search_web', 'list_workspace', 'search_workspace', 'read_workspace_file'];

export const isReadOnlyTool = (action: AgentAction) => (READ_ONLY_TOOLS as string[]).includes(action.type);

let counter = 0;
export const newId = (prefix: string) => `${prefix}-${Date.now().toString(36)}-${(counter++).toString(36)}`;

/** The plain history of older programs: no picture content, no unfinished answer. */
export function historyOf(entries: ChatEntry[]): Partial<CopilotMessage>[] {
  return entries
    .filter((e) => e.phase !== 'streaming' && e.text.trim())
    .map((e) => ({
      id: e.id,
      role: e.role,
      text: e.text,
      createdAt: e.createdAt,
      hidden: e.hidden,
      attachments: e.attachments.map((a) => ({ name: a.name, type: a.type })),
    }));
}

/** The conversation sent with a request: pictures only where the page still holds them. */
export function requestOf(entries: ChatEntry[]): ChatRequestMessage[] {
  return entries
    .filter((e) => e.phase !== 'streaming' && e.text.trim())
    .map((e) => {
      const pictures: ChatAttachment[] = e.attachments.flatMap((a) => (a.data_url ? [{ name: a.name, type: a.type, data_url: a.data_url }] : []));
      return pictures.length && e.role === 'user'
        ? { role: e.role, content: e.text, attachments: pictures }
        : { role: e.role, content: e.text };
    });
}

/** The cards of an answer; with the policy "read_only" no change is ever offered. */
export function cardsFor(actions: AgentAction[], policy: ApprovalPolicy): ActionCard[] {
  return actions
    .filter((action) => policy !== 'read_only' || isReadOnlyTool(action))
    .map((action) => ({ id: newId('card'), action, status: 'proposed' }));
}

/** With the policy "trusted" the read-only tools run without asking. */
export const runsWithoutAsking = (card: ActionCard, policy: ApprovalPolicy | undefined) =>
  policy === 'trusted' && card.status === 'proposed' && isReadOnlyTool(card.action);

export type CardEvent =
  | { kind: 'approve' }
  | { kind: 'decline' }
  | { kind: 'succeeded'; undoToken?: string; output?: string }
  | { kind: 'failed'; error: string }
  | { kind: 'undo' }
  | { kind: 'undone' };

/**
 * One step of a card. A step that does not fit the card's status leaves the
 * card as it is (the same object), so a second click cannot run an action twice.
 */
export function cardStep(card: ActionCard, event: CardEvent): ActionCard {
  switch (event.kind) {
    case 'approve':
      return card.status === 'proposed' || card.status === 'failed' ? { ...card, status: 'running', error: undefined } : card;
    case 'decline':
      return card.status === 'proposed' || card.status === 'failed' ? { ...card, status: 'declined', error: undefined } : card;
    case 'succeeded':
      return card.status === 'running'
        ? { ...card, status: 'done', undoToken: event.undoToken, output: event.output, error: undefined }
        : card;
    case 'failed':
      if (card.status === 'running') return { ...card, status: 'failed', error: event.error };
      // an undo that failed leaves the change in place
      if (card.status === 'undoing') return { ...card, status: 'done', error: event.error };
      return card;
    case 'undo':
      return card.status === 'done' && card.undoToken ? { ...card, status: 'undoing', error: undefined } : card;
    case 'undone':
      return card.status === 'undoing' ? { ...card, status: 'undone', undoToken: undefined } : card;
  }
}

/**
 * The message that carries an answer's tool outputs back, once every tool of
 * the answer was run or declined and at least one gave an output; else null.
 */
export function toolRoundMessage(entry: ChatEntry): string | null {
  if (entry.toolRoundSent) return null;
  const tools = entry.cards.filter((c) => isReadOnlyTool(c.action));
  if (!tools.length || tools.some((c) => c.status === 'proposed' || c.status === 'running')) return null;
  const ran = tools.filter((c) => c.status === 'done');
  if (!ran.length) return null;
  const parts = ran.map((c) => {
    const { title, fields } = describeAction(c.action);
    const detail = fields.map((f) => `${f.label}：${f.value}`).join('，');
    return `工具：${title}${detail ? `（${detail}）` : ''}\n${c.output ?? ''}`;
  });
  return `${TOOL_RESULT_PREFIX}\n${parts.join('\n\n')}`;
}

// What a card shows.

export interface Field {
  label: string;
  value: string;
}
export interface Change {
  label: string;
  before: string;
  after: string;
}
export interface ActionView {
  title: string;
  fields: Field[];
  changes: Change[];
  items: ActionView[];
  write: boolean;
}

const text = (value: unknown): string => {
  if (value === undefined || value === null) return '';
  if (Array.isArray(value)) return value.map(text).filter(Boolean).join('、');
  if (typeof value === 'boolean') return value ? '是' : '否';
  return String(value);
};

const findTodo = (state: PublicState | undefined, id: unknown) =>
  state?.todos.find((t: Todo) => t.id === text(id) || t._id === text(id));
const findProject = (state: PublicState | undefined, id: unknown) => state?.projects.find((p: Project) => p.id === text(id));
const projectName = (state: PublicState | undefined, id: unknown) => findProject(state, id)?.name || text(id);

const TASK_FIELDS: [string, string][] = [
  ['title', '标题'],
  ['note', '备注'],
  ['priority', '优先级'],
  ['remind_at', '提醒时间'],
  ['project_id', '所属项目'],
  ['tags', '标签'],
  ['done', '状态'],
];
const PROJECT_FIELDS: [string, string][] = [
  ['name', '名称'],
  ['description', '说明'],
  ['goal', '目标'],
  ['deadline', '截止日期'],
  ['status', '状态'],
];

function fieldsOf(action: AgentAction, pairs: [string, string][], state?: PublicState): Field[] {
  return pairs
    .filter(([key]) => text(action[key]))
    .map(([key, label]) => ({ label, value: key === 'project_id' ? projectName(state, action[key]) : text(action[key]) }));
}

function taskValue(key: string, value: unknown, state?: PublicState): string {
  if (key === 'done') return value ? '已完成' : '未完成';
  if (key === 'project_id') return text(value) ? projectName(state, value) : '无';
  return text(value);
}

/** The title and the fields of an action, and for a change the before → after of each field. */
export function describeAction(action: AgentAction, state?: PublicState): ActionView {
  const view = (title: string, fields: Field[] = [], changes: Change[] = [], items: ActionView[] = []): ActionView => ({
    title,
    fields,
    changes,
    items,
    write: !isReadOnlyTool(action),
  });
  const taskTitle = (id: unknown, fallback: unknown) => {
    const todo = findTodo(state, id);
    return (todo && (todo.title || todo.text)) || text(fallback) || text(id);
  };
  switch (action.type) {
    case 'create_task':
      return view('新建任务', fieldsOf(action, [['title', '标题'], ['priority', '优先级'], ['note', '备注'], ['remind_at', '提醒时间'], ['project_id', '所属项目'], ['tags', '标签']], state));
    case 'complete_task':
      return view('完成任务', [{ label: '任务', value: taskTitle(action.task_id, action.title) }], [
        { label: '状态', before: findTodo(state, action.task_id)?.done ? '已完成' : '未完成', after: '已完成' },
      ]);
    case 'update_task': {
      const todo = findTodo(state, action.task_id);
      const patch = action.patch ?? {};
      const changes = TASK_FIELDS.filter(([key]) => key in patch).map(([key, label]) => ({
        label,
        before: todo ? taskValue(key, key === 'title' ? todo.title || todo.text : todo[key], state) : '',
        after: taskValue(key, patch[key], state),
      }));
      return view('修改任务', [{ label: '任务', value: taskTitle(action.task_id, '') }], changes);
    }
    case 'delete_task':
      return view('删除任务', [{ label: '任务', value: taskTitle(action.task_id, action.title) }]);
    case 'create_record':
      return view('保存工作记录', fieldsOf(action, [['content', '内容'], ['category', '分类'], ['project_id', '所属项目'], ['tags', '标签']], state));
    case 'create_project':
      return view('新建项目', fieldsOf(action, [['name', '名称'], ['description', '说明'], ['goal', '目标'], ['deadline', '截止日期']]));
    case 'add_project_task':
      return view('添加项目子任务', [
        { label: '项目', value: projectName(state, action.project_id) },
        { label: '子任务', value: text(action.title) },
      ]);
    case 'update_project': {
      const project = findProject(state, action.project_id);
      const patch = action.patch ?? {};
      const changes = PROJECT_FIELDS.filter(([key]) => key in patch).map(([key, label]) => ({
        label,
        before: project ? text(project[key]) : '',
        after: text(patch[key]),
      }));
      return view('修改项目', [{ label: '项目', value: projectName(state, action.project_id) }], changes);
    }
    case 'delete_project':
      return view('删除项目', [{ label: '项目', value: findProject(state, action.project_id)?.name || text(action.name) || text(action.project_id) }]);
    case 'batch': {
      const items = (action.actions ?? []).map((a) => describeAction(a, state));
      return view(`批量操作（${items.length} 项）`, [], [], items);
    }
    case 'list_workspace':
      return view('查看工作区目录', [{ label: '路径', value: text(action.path) || '.' }]);
    case 'read_workspace_file':
      return view('读取工作区文件', [
        { label: '路径', value: text(action.path) },
        { label: '行', value: `${text(action.start_line) || 1}–${text(action.end_line) || ''}` },
      ]);
    case 'search_workspace':
      return view('搜索工作区', [
        { label: '关键词', value: text(action.query) },
        { label: '路径', value: text(action.path) || '.' },
      ]);
    case 'search_web':
      return view('联网搜索', [{ label: '关键词', value: text(action.query) }]);
    case 'fetch_url':
      return view('读取网页', [{ label: '地址', value: text(action.url) }]);
    default:
      return view(`操作 ${text(action.type)}`);
  }
}

// Pictures attached to a question.

export const MAX_ATTACHMENTS = 3;
export const PICTURE_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];
/** Larger pictures would pass the size the program accepts once encoded. */
export const MAX_PICTURE_BYTES = 5 * 1024 * 1024;

export interface PictureCandidate {
  name: string;
  type: string;
  size: number;
}

/** Which of the offered files may join the pictures already attached, and why others may not. */
export function admitPictures<T extends PictureCandidate>(already: number, files: T[]): { accepted: T[]; refusal: string } {
  const accepted: T[] = [];
  let refusal = '';
  for (const file of files) {
    if (!PICTURE_TYPES.includes(file.type)) refusal = `只能附加 PNG、JPEG、WEBP 或 GIF 图片（${file.name}）`;
    else if (file.size > MAX_PICTURE_BYTES) refusal = `图片不能超过 5 MB（${file.name}）`;
    else if (already + accepted.length >= MAX_ATTACHMENTS) refusal = `每条消息最多附加 ${MAX_ATTACHMENTS} 张图片`;
    else accepted.push(file);
  }
  return { accepted, refusal };
}
