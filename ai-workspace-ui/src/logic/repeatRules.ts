// Repeats of a task. The notebook's own `repeat` holds none, daily, weekly or
// monthly; the richer ones (工作日, 每周一三五, 每两周, 每月最后一天, 每年) are kept
// beside it in `repeat_rule` as an iCalendar recurrence rule
// ("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"). `repeat` keeps the rule's frequency where
// the four have it, so a program that reads only `repeat` still moves the task on;
// a rule whose frequency no longer matches `repeat` was overridden by such a
// program and gives way to it.
import type { RepeatRule, Todo } from '../types';

export interface Repeat {
  freq: 'daily' | 'weekly' | 'monthly' | 'yearly';
  /** 1 for every period, 2 for every other one. */
  interval: number;
  /** Days of a weekly repeat, 0 = Sunday … 6 = Saturday, in order; empty: the day of its first time. */
  weekdays: number[];
  /** A monthly repeat on the month's last day. */
  lastDayOfMonth: boolean;
}

const DAY_CODES = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];
const DAY_CHARS = ['日', '一', '二', '三', '四', '五', '六'];
const WORKDAYS = [1, 2, 3, 4, 5];

export function simpleRepeat(freq: Repeat['freq'], interval = 1): Repeat {
  return { freq, interval, weekdays: [], lastDayOfMonth: false };
}

export const weeklyOn = (weekdays: number[], interval = 1): Repeat => ({
  ...simpleRepeat('weekly', interval),
  weekdays: [...new Set(weekdays)].sort((a, b) => a - b),
});

export const monthEnd = (): Repeat => ({ ...simpleRepeat('monthly'), lastDayOfMonth: true });

const isSimple = (r: Repeat) => r.interval === 1 && r.weekdays.length === 0 && !r.lastDayOfMonth && r.freq !== 'yearly';

/** The rule as stored in `repeat_rule`. */
export function formatRule(r: Repeat): string {
  const parts = [`FREQ=${r.freq.toUpperCase()}`];
  if (r.interval > 1) parts.push(`INTERVAL=${r.interval}`);
  if (r.weekdays.length > 0) parts.push(`BYDAY=${r.weekdays.map((d) => DAY_CODES[d]).join(',')}`);
  if (r.lastDayOfMonth) parts.push('BYMONTHDAY=-1');
  return parts.join(';');
}

/** A stored rule; null for one this page cannot follow exactly (it is then left to `repeat`). */
export function parseRule(text: unknown): Repeat | null {
  if (typeof text !== 'string' || !text.trim()) return null;
  const fields = new Map<string, string>();
  for (const part of text.trim().toUpperCase().split(';')) {
    const [key, value, extra] = part.split('=');
    if (!key || value === undefined || extra !== undefined || fields.has(key)) return null;
    fields.set(key, value);
  }
  const freq = fields.get('FREQ')?.toLowerCase();
  if (freq !== 'daily' && freq !== 'weekly' && freq !== 'monthly' && freq !== 'yearly') return null;
  const rule = simpleRepeat(freq);
  for (const [key, value] of fields) {
    if (key === 'FREQ') continue;
    if (key === 'INTERVAL' && /^[1-9]\d?$/.test(value)) rule.interval = Number(value);
    else if (key === 'BYDAY' && freq === 'weekly') {
      const days = value.split(',').map((code) => DAY_CODES.indexOf(code));
      if (days.some((d) => d < 0)) return null;
      rule.weekdays = weeklyOn(days).weekdays;
    } else if (key === 'BYMONTHDAY' && value === '-1' && freq === 'monthly') rule.lastDayOfMonth = true;
    else return null;
  }
  return rule;
}

/** What the task stores: `repeat` for every program, `repeat_rule` ("" when `repeat` says it all). */
export function repeatFields(r: Repeat | null): { repeat: RepeatRule; repeat_rule: string } {
  if (!r) return { repeat: 'none', repeat_rule: '' };
  const repeat: RepeatRule = r.freq === 'yearly' ? 'none' : r.freq;
  return { repeat, repeat_rule: isSimple(r) ? '' : formatRule(r) };
}

/**
 * What a change of a task's repeat writes: `repeat`, and `repeat_rule` when the
 * task had one or gets one, so a task that never had a rule is stored as before.
 */
export function repeatPatch(todo: { repeat_rule?: unknown } | null, r: Repeat | null): { repeat: RepeatRule; repeat_rule?: string } {
  const fields = repeatFields(r);
  return fields.repeat_rule || todo?.repeat_rule ? fields : { repeat: fields.repeat };
}

/** The repeat a task follows: its rule while `repeat` still agrees with it, else `repeat`. */
export function repeatOfTodo(todo: Pick<Todo, 'repeat'> & { repeat_rule?: unknown }): Repeat | null {
  const rule = parseRule(todo.repeat_rule);
  if (rule && repeatFields(rule).repeat === todo.repeat) return rule;
  const basic = todo.repeat;
  return basic === 'daily' || basic === 'weekly' || basic === 'monthly' ? simpleRepeat(basic) : null;
}

const every = (n: number, unit: string) => (n === 1 ? `每${unit}` : `每${n === 2 ? '两' : n}${unit}`);

/** How the page says it: "每天", "工作日", "每周一三五", "每两周", "每月最后一天", "每年". */
export function repeatLabel(r: Repeat | null): string {
  if (!r) return '不重复';
  switch (r.freq) {
    case 'daily':
      return every(r.interval, '天');
    case 'weekly': {
      if (r.interval === 1 && r.weekdays.join() === WORKDAYS.join()) return '工作日';
      // Monday first, as the calendar shows the week.
      const days = [...r.weekdays].sort((a, b) => ((a + 6) % 7) - ((b + 6) % 7));
      return every(r.interval, '周') + days.map((d) => DAY_CHARS[d]).join('');
    }
    case 'monthly':
      return r.lastDayOfMonth ? `${every(r.interval, '月')}最后一天` : every(r.interval, r.interval === 1 ? '月' : '个月');
    case 'yearly':
      return every(r.interval, '年');
  }
}

/** The choices of the repeat menus, and the rule each stands for. */
export const REPEAT_CHOICES: { id: string; label: string; rule: Repeat | null }[] = [
  { id: 'none', label: '不重复', rule: null },
  { id: 'daily', label: '每天', rule: simpleRepeat('daily') },
  { id: 'workdays', label: '工作日', rule: weeklyOn(WORKDAYS) },
  { id: 'weekly', label: '每周', rule: simpleRepeat('weekly') },
  { id: 'biweekly', label: '每两周', rule: simpleRepeat('weekly', 2) },
  { id: 'monthly', label: '每月', rule: simpleRepeat('monthly') },
  { id: 'month_end', label: '每月最后一天', rule: monthEnd() },
  { id: 'yearly', label: '每年', rule: simpleRepeat('yearly') },
];

/** The menu choice of a repeat; "custom" for one the menu does not list (每周一三五). */
export function choiceOf(r: Repeat | null): string {
  const key = r ? formatRule(r) : '';
  return REPEAT_CHOICES.find((c) => (c.rule ? formatRule(c.rule) : '') === key)?.id ?? 'custom';
}

const DAY_MS = 86_400_000;
const dayAt = (base: Date, days: number) =>
  new Date(base.getFullYear(), base.getMonth(), base.getDate() + days, base.getHours(), base.getMinutes());
const daysBetween = (from: Date, to: Date) =>
  Math.round(
    (new Date(to.getFullYear(), to.getMonth(), to.getDate()).getTime() - new Date(from.getFullYear(), from.getMonth(), from.getDate()).getTime()) /
      DAY_MS,
  );
const lastDayOf = (year: number, month: number) => new Date(year, month + 1, 0).getDate();

/** `base` moved on by `steps` periods; a month or year keeps its day where it can (31 → 30, 28 or 29). */
function stepped(base: Date, r: Repeat, steps: number): Date {
  const n = steps * r.interval;
  const h = base.getHours();
  const m = base.getMinutes();
  if (r.freq === 'daily') return dayAt(base, n);
  if (r.freq === 'weekly') return dayAt(base, n * 7);
  const year = base.getFullYear() + (r.freq === 'yearly' ? n : 0);
  const month = base.getMonth() + (r.freq === 'monthly' ? n : 0);
  const first = new Date(year, month, 1, h, m);
  const last = lastDayOf(first.getFullYear(), first.getMonth());
  first.setDate(r.lastDayOfMonth ? last : Math.min(base.getDate(), last));
  return first;
}

const PERIOD_DAYS: Record<Repeat['freq'], number> = { daily: 1, weekly: 7, monthly: 31, yearly: 366 };

/**
 * The next time of a repeat after both `base` (its last time) and `now`, at
 * `base`'s time of day. A weekly repeat on given days counts its weeks from
 * `base`'s week (Monday first), so 每两周一三 keeps to every other week.
 */
export function nextOccurrence(base: Date, r: Repeat, now: Date): Date {
  if (r.freq === 'weekly' && r.weekdays.length > 0) {
    const monday = dayAt(base, -((base.getDay() + 6) % 7));
    const from = Math.max(1, daysBetween(base, now));
    for (let i = from; i <= from + 7 * r.interval + 7; i++) {
      const day = dayAt(base, i);
      const week = Math.floor(daysBetween(monday, day) / 7);
      if (r.weekdays.includes(day.getDay()) && week % r.interval === 0 && day.getTime() > now.getTime()) return day;
    }
  }
  let steps = 1;
  let next = stepped(base, r, steps);
  // Jump close to now first, so a time years old does not loop period by
  // period; the longest length of a period never jumps past now.
  if (next.getTime() <= now.getTime()) {
    const period = PERIOD_DAYS[r.freq] * r.interval * DAY_MS;
    steps = Math.max(1, Math.floor((now.getTime() - base.getTime()) / period) - 1);
    next = stepped(base, r, steps);
  }
  while (next.getTime() <= now.getTime()) next = stepped(base, r, ++steps);
  return next;
}

/** The first time of a repeat on or after `at`: the next of its weekdays, or its month's last day. */
export function firstOccurrence(at: Date, r: Repeat): Date {
  if (r.freq === 'weekly' && r.weekdays.length > 0) {
    let day = at;
    while (!r.weekdays.includes(day.getDay())) day = dayAt(day, 1);
    return day;
  }
  if (r.freq === 'monthly' && r.lastDayOfMonth) return dayAt(at, lastDayOf(at.getFullYear(), at.getMonth()) - at.getDate());
  return at;
}

/** Whether a repeat names its own days, so that it gives a first time with no date said. */
export const namesItsDays = (r: Repeat) => r.weekdays.length > 0 || r.lastDayOfMonth;
