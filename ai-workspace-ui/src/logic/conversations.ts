// Conversations with 小Quillmoor as the page keeps them: the order and filter
// of the list, the rules for a title, and the record of a conversation that
// the program stores for the page, rich enough to draw it again as it was.
import { TOOL_RESULT_PREFIX, newId, type ActionCard, type CardStatus, type ChatEntry, type ChatPicture } from './chat';
import { dayOf, clockOf, dateText } from './time';
import type { AgentAction, ApprovalPolicy, ConversationSummary, SavedMessage } from '../types';

/** The title of a conversation until the program names it after its first question. */
export const NEW_TITLE = '新对话';
export const EMPTY_TITLE = '对话标题不能为空';

// The list.

/** Newest (last changed) first; equal times keep the newer-made first. */
export function newestFirst(items: ConversationSummary[]): ConversationSummary[] {
  return [...items].sort((a, b) => b.updated_at.localeCompare(a.updated_at) || b.created_at.localeCompare(a.created_at));
}

/** The conversations whose title holds the query, in any case; all of them for an empty query. */
export function withTitle(items: ConversationSummary[], query: string): ConversationSummary[] {
  const wanted = query.trim().toLocaleLowerCase();
  return wanted ? items.filter((c) => c.title.toLocaleLowerCase().includes(wanted)) : items;
}

export const listed = (items: ConversationSummary[], query: string) => withTitle(newestFirst(items), query);

/** The title to store, or why there is none. */
export function titleFrom(input: string): { title: string; error?: undefined } | { title?: undefined; error: string } {
  const title = input.trim().replace(/\s+/g, ' ');
  return title ? { title } : { error: EMPTY_TITLE };
}

/** When a conversation was last changed: the time today, the date before. */
export function whenText(stamp: string, today: Date = new Date()): string {
  const day = dayOf(stamp);
  if (!day) return '';
  if (day === dateText(today)) return clockOf(stamp);
  return day.slice(0, 4) === String(today.getFullYear()) ? day.slice(5) : day;
}

// The record.

const CARD_STATUSES: CardStatus[] = ['proposed', 'running', 'done', 'failed', 'declined', 'undoing', 'undone'];
/** Shown on a card whose action was under way when the program went away. */
export const UNFINISHED_ACTION = '执行结果未知：程序在执行时关闭了，请先查看笔记再决定是否重试';

interface SavedCard {
  id: string;
  action: AgentAction;
  status: CardStatus;
  error?: string;
  undoToken?: string;
  output?: string;
}

const defined = <T extends Record<string, unknown>>(value: T): T =>
  Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as T;

/**
 * The record of a conversation for the program to keep: every entry with its
 * cards, errors and versions. Pictures keep only their small preview; an
 * answer still being written is kept as stopped where it is.
 */
export function recordOf(entries: ChatEntry[]): SavedMessage[] {
  return entries.map((e) =>
    defined({
      id: e.id,
      role: e.role,
      text: e.text,
      createdAt: e.createdAt,
      hidden: e.hidden,
      phase: e.phase === 'streaming' ? 'stopped' : e.phase,
      error: e.error,
      attachments: e.attachments.map((a) => (a.preview ? { name: a.name, type: a.type, data_url: a.preview } : { name: a.name, type: a.type })),
      cards: e.cards.length ? e.cards.map((c): SavedCard => defined({ ...c })) : undefined,
      policy: e.policy,
      toolRoundSent: e.toolRoundSent || undefined,
      versions: e.versions ? { at: e.versions.at, tails: e.versions.tails.map(recordOf) } : undefined,
    }),
  );
}

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value);
const textOf = (value: unknown) => (typeof value === 'string' ? value : '');

function pictureOf(value: unknown): ChatPicture | null {
  if (!isObject(value)) return null;
  const picture: ChatPicture = { name: textOf(value.name) || '图片', type: textOf(value.type) };
  // what comes back is the stored preview: shown, never sent again
  const url = textOf(value.data_url);
  if (url.startsWith('data:image/')) picture.preview = url;
  return picture;
}

function cardOf(value: unknown): ActionCard | null {
  if (!isObject(value) || !isObject(value.action) || typeof value.action.type !== 'string') return null;
  let status = CARD_STATUSES.find((s) => s === value.status) ?? 'proposed';
  let error = textOf(value.error) || undefined;
  if (status === 'running') [status, error] = ['failed', UNFINISHED_ACTION];
  if (status === 'undoing') status = 'done';
  const card: ActionCard = { id: textOf(value.id) || newId('card'), action: value.action as AgentAction, status };
  if (error) card.error = error;
  const token = textOf(value.undoToken);
  if (token && status === 'done') card.undoToken = token;
  if (typeof value.output === 'string') card.output = value.output;
  return card;
}

function entryOf(value: unknown): ChatEntry | null {
  if (!isObject(value) || (value.role !== 'user' && value.role !== 'assistant')) return null;
  const text = textOf(value.text);
  const entry: ChatEntry = {
    id: textOf(value.id) || newId('entry'),
    role: value.role,
    text,
    createdAt: textOf(value.createdAt),
    hidden: value.hidden === true || text.startsWith(TOOL_RESULT_PREFIX),
    attachments: (Array.isArray(value.attachments) ? value.attachments : []).map(pictureOf).filter((p): p is ChatPicture => !!p),
    cards: (Array.isArray(value.cards) ? value.cards : []).map(cardOf).filter((c): c is ActionCard => !!c),
  };
  if (value.phase === 'stopped' || value.phase === 'failed' || value.phase === 'streaming') {
    entry.phase = value.phase === 'failed' ? 'failed' : 'stopped';
  }
  if (entry.phase === 'failed') entry.error = textOf(value.error) || '回答失败';
  if (['always', 'trusted', 'read_only'].includes(value.policy as string)) entry.policy = value.policy as ApprovalPolicy;
  if (value.toolRoundSent === true) entry.toolRoundSent = true;
  const versions = value.versions;
  if (isObject(versions) && Array.isArray(versions.tails) && versions.tails.length > 1) {
    const at = Number(versions.at);
    const tails = versions.tails.map((t) => (Array.isArray(t) ? entriesOf(t) : []));
    // only the shown version's slot may be empty
    if (Number.isInteger(at) && at >= 0 && at < tails.length && tails.every((t, i) => i === at || t.length)) {
      entry.versions = { at, tails };
    }
  }
  return entry;
}

/** The entries of a stored conversation, whether saved by this page or an older plain history. */
export function entriesOf(messages: unknown): ChatEntry[] {
  return (Array.isArray(messages) ? messages : []).map(entryOf).filter((e): e is ChatEntry => !!e);
}
