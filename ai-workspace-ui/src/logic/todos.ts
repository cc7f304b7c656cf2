// Task list logic: quick add, filtering, display order and manual reordering.
import type { Priority, Todo } from '../types';
import { findDatePhrase, findRepeat, inDateView, type DateView, type RepeatPhrase } from './dates';
import { firstOccurrence, namesItsDays, nextOccurrence, type Repeat } from './repeatRules';

export const ALL = '全部';
export type StatusFilter = typeof ALL | '未完成' | '已完成';

export interface TodoFilter {
  keyword: string;
  priority: typeof ALL | Priority;
  tag: string;
  status: StatusFilter;
  pinned_only: boolean;
  view: DateView;
}

export const EMPTY_FILTER: TodoFilter = {
  keyword: '',
  priority: ALL,
  tag: ALL,
  status: ALL,
  pinned_only: false,
  view: 'all',
};

/** The longest title a task may have. */
export const TITLE_MAX = 500;

export interface QuickAdd {
  text: string;
  tags: string[];
  priority?: Priority;
  /** The date phrase read from the line, and what it was read as. */
  phrase?: string;
  remindAt?: Date;
  /** A repeat read from the line ("每周一"). */
  repeat?: RepeatPhrase;
}

/**
 * What the add box holds: "明天下午3点 写周报 #工作 !高" is the task "写周报" with
 * the tag 工作, high priority and a reminder tomorrow at 15:00; the date may stand
 * first, in the middle or last, and a repeat ("每周一 例会") sets the repeat and the
 * day it names. Marks that would leave no title are taken as the title itself.
 */
export function parseQuickAdd(input: string, now: Date): QuickAdd {
  const tags: string[] = [];
  let priority: Priority | undefined;
  const stripped = input
    .replace(/(^|\s)[#＃]([^\s#＃!！]+)/g, (_, space: string, tag: string) => {
      if (!tags.includes(tag)) tags.push(tag);
      return space;
    })
    .replace(/[!！]([高中低])(?=\s|$)/g, (_, level: Priority) => {
      priority = level;
      return ' ';
    })
    .replace(/\s+/g, ' ')
    .trim();
  if (!stripped) return { text: input.trim(), tags: [] };
  // A repeat stands for the day it names, so "每周一 10点" reads as one date phrase.
  const repeat = findRepeat(stripped);
  const line = repeat ? stripped.replace(repeat.phrase, repeat.day ? ` ${repeat.day} ` : ' ').replace(/\s+/g, ' ').trim() : stripped;
  const date = line ? findDatePhrase(line, now) : null;
  const text = date ? date.rest : line;
  if (!text) return { text: stripped, tags, priority };
  return { text, tags, priority, phrase: date?.phrase, remindAt: firstTime(date?.at, repeat?.rule, now), repeat: repeat ?? undefined };
}

/**
 * When a quick-added task is first reminded: the date said, moved to the
 * repeat's first day on or after it (工作日 → a weekday); a repeat that names
 * its days and no date starts at 09:00. A repeat never starts in the past.
 */
function firstTime(said: Date | undefined, rule: Repeat | undefined, now: Date): Date | undefined {
  if (!rule) return said;
  if (!said && !namesItsDays(rule)) return undefined;
  const first = firstOccurrence(said ?? new Date(now.getFullYear(), now.getMonth(), now.getDate(), 9, 0), rule);
  return first.getTime() > now.getTime() ? first : nextOccurrence(first, rule, now);
}

export function titleOf(todo: Pick<Todo, 'title' | 'text'>): string {
  return todo.title || todo.text || '';
}

/** Keyword words must all occur (case-insensitive) in the title, note or tags. */
export function matchesFilter(todo: Todo, filter: TodoFilter, now: Date = new Date()): boolean {
  if (!inDateView(filter.view ?? 'all', todo.remind_at ?? '', todo.done, now)) return false;
  if (filter.priority !== ALL && todo.priority !== filter.priority) return false;
  if (filter.tag !== ALL && !(todo.tags ?? []).includes(filter.tag)) return false;
  if (filter.status === '未完成' && todo.done) return false;
  if (filter.status === '已完成' && !todo.done) return false;
  if (filter.pinned_only && !todo.pinned) return false;
  const words = filter.keyword.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const haystack = [titleOf(todo), todo.note ?? '', ...(todo.tags ?? [])].join('\n').toLowerCase();
  return words.every((word) => haystack.includes(word));
}

/** Whether anything beyond the chosen view narrows the list. */
export function isFiltering(filter: TodoFilter): boolean {
  return (
    filter.keyword.trim() !== '' ||
    filter.priority !== ALL ||
    filter.tag !== ALL ||
    filter.status !== ALL ||
    filter.pinned_only
  );
}

/**
 * Display order: pinned tasks first, then open before finished, then the
 * user's manual order; ties keep the stored sequence.
 */
export function sortForDisplay(todos: readonly Todo[]): Todo[] {
  return todos
    .map((todo, index) => ({ todo, index }))
    .sort(
      (a, b) =>
        Number(b.todo.pinned) - Number(a.todo.pinned) ||
        Number(a.todo.done) - Number(b.todo.done) ||
        (a.todo.order ?? 0) - (b.todo.order ?? 0) ||
        a.index - b.index,
    )
    .map(({ todo }) => todo);
}

export function visibleTodos(todos: readonly Todo[], filter: TodoFilter, now: Date = new Date()): Todo[] {
  return sortForDisplay(todos).filter((todo) => matchesFilter(todo, filter, now));
}

/** Every tag in use, in first-seen order. */
export function collectTags(todos: readonly Todo[]): string[] {
  const seen = new Set<string>();
  for (const todo of todos) for (const tag of todo.tags ?? []) seen.add(tag);
  return [...seen];
}

/** Splits what the user typed into tags: commas (either width), 、 or blanks. */
export function parseTags(text: string): string[] {
  const tags: string[] = [];
  for (const part of text.split(/[,，、\s]+/)) {
    const tag = part.trim().replace(/^#/, '');
    if (tag && !tags.includes(tag)) tags.push(tag);
  }
  return tags;
}

/**
 * The whole id sequence after moving `movedId` next to `targetId`. Returns
 * null when nothing would change or an id is unknown.
 */
export function moveNextTo(
  ids: readonly string[],
  movedId: string,
  targetId: string,
  place: 'before' | 'after',
): string[] | null {
  if (movedId === targetId) return null;
  if (!ids.includes(movedId) || !ids.includes(targetId)) return null;
  const rest = ids.filter((id) => id !== movedId);
  const at = rest.indexOf(targetId) + (place === 'after' ? 1 : 0);
  const next = [...rest.slice(0, at), movedId, ...rest.slice(at)];
  return next.every((id, i) => id === ids[i]) ? null : next;
}

/** The id sequence after moving one id up (-1) or down (+1) among `visible`. */
export function moveByStep(
  ids: readonly string[],
  visible: readonly string[],
  movedId: string,
  step: -1 | 1,
): string[] | null {
  const index = visible.indexOf(movedId);
  const neighbour = visible[index + step];
  if (index < 0 || neighbour === undefined) return null;
  return moveNextTo(ids, movedId, neighbour, step < 0 ? 'before' : 'after');
}
