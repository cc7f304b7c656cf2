// Reading the dates people type ("明天 09:00", "下午三点", "周五 10点", "3天后",
// "8/1 10:30") into a local date-time, and telling a stored one back in words
// ("明天 09:00", "已逾期 2 天"). Every function takes "now" so the rules are
// the same in tests and on screen.
import { monthEnd, repeatLabel, simpleRepeat, weeklyOn, type Repeat } from './repeatRules';

const pad = (n: number) => String(n).padStart(2, '0');

/** The stored form of a reminder: "YYYY-MM-DD HH:MM", local time. */
export function remindText(at: Date): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

function makeDate(year: number, month: number, day: number, hour = 0, minute = 0): Date | null {
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return null;
  const at = new Date(year, month - 1, day, hour, minute);
  // 2 月 30 日 rolls over in Date; such a day does not exist.
  return at.getMonth() === month - 1 && at.getDate() === day ? at : null;
}

/**
 * A stored reminder ("YYYY-MM-DD HH:MM", "YYYY-MM-DDTHH:MM", seconds allowed,
 * or a bare "YYYY-MM-DD" meaning the start of that day) as a local time; null
 * for anything else, such as text the user typed that could not be read.
 */
export function parseRemindAt(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2}))?)?$/.exec(String(text ?? '').trim());
  if (!match) return null;
  const [, y, mo, d, h = '0', mi = '0', s = '0'] = match;
  if (Number(s) > 59) return null;
  return makeDate(Number(y), Number(mo), Number(d), Number(h), Number(mi));
}

// Full-width digits and marks as typed by Chinese input methods.
function halfWidth(text: string): string {
  return text
    .replace(/[\uff01-\uff5e]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0))
    .replace(/\u3000/g, ' ')
    .trim();
}

const DIGITS: Record<string, number> = { 零: 0, 〇: 0, 一: 1, 二: 2, 两: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9 };
const NUMBER = '(\\d{1,3}|[零〇一二两三四五六七八九十]{1,3})';

/** "3", "十", "十二", "二十", "二十三" as a number; NaN otherwise. */
function readNumber(text: string): number {
  if (/^\d+$/.test(text)) return Number(text);
  const match = /^([一二两三四五六七八九])?(十)?([零〇一二两三四五六七八九])?$/.exec(text);
  if (!match || text === '') return NaN;
  const [, tens, ten, ones] = match;
  if (!ten) return tens && !ones ? DIGITS[tens] : ones && !tens ? DIGITS[ones] : NaN;
  return (tens ? DIGITS[tens] : 1) * 10 + (ones ? DIGITS[ones] : 0);
}

const WEEKDAY: Record<string, number> = { 日: 0, 天: 0, 一: 1, 二: 2, 三: 3, 四: 4, 五: 5, 六: 6, '1': 1, '2': 2, '3': 3, '4': 4, '5': 5, '6': 6, '7': 0 };

type Period = 'morning' | 'noon' | 'afternoon' | 'evening' | 'night';
const PERIODS: [RegExp, Period][] = [
  [/^(?:上午|早上|早晨|早)/, 'morning'],
  [/^(?:中午)/, 'noon'],
  [/^(?:下午|午后)/, 'afternoon'],
  [/^(?:晚上|傍晚|晚)/, 'evening'],
  [/^(?:凌晨|半夜)/, 'night'],
];
// The hour a period means when no clock time follows it.
const PERIOD_HOUR: Record<Period, number> = { morning: 9, noon: 12, afternoon: 15, evening: 20, night: 1 };
const DEFAULT_HOUR = 9;

function hourIn(period: Period | undefined, hour: number): number | null {
  if (hour > 23) return null;
  if (hour > 12 || period === undefined) return hour;
  switch (period) {
    case 'afternoon':
    case 'evening':
      return hour === 12 ? (period === 'evening' ? 0 : 12) : hour + 12;
    case 'noon':
      return hour < 6 ? hour + 12 : hour;
    case 'night':
      return hour === 12 ? 0 : hour;
    default:
      return hour;
  }
}

interface Clock {
  hour: number;
  minute: number;
  /** 晚上 12 点 is the midnight that ends the day. */
  nextDay: boolean;
}

/** Reads a clock part: "", "10:30", "下午三点", "3点半", "晚上", "9点15分". */
function readClock(text: string): Clock | null | undefined {
  let rest = text.trim();
  if (rest === '') return undefined;
  let period: Period | undefined;
  for (const [pattern, name] of PERIODS) {
    const match = pattern.exec(rest);
    if (match) {
      period = name;
      rest = rest.slice(match[0].length).trim();
      break;
    }
  }
  if (rest === '') return period ? { hour: PERIOD_HOUR[period], minute: 0, nextDay: false } : null;
  let hourText: string;
  let minute = 0;
  let match = /^(\d{1,2}):(\d{2})$/.exec(rest);
  if (match) {
    hourText = match[1];
    minute = Number(match[2]);
  } else {
    match = new RegExp(`^${NUMBER}\\s*[点時时]钟?(?:\\s*(半|一刻|三刻|${NUMBER}\\s*分?|整))?$`).exec(rest);
    if (!match) return null;
    hourText = match[1];
    const part = match[2];
    if (part === '半') minute = 30;
    else if (part === '一刻') minute = 15;
    else if (part === '三刻') minute = 45;
    else if (part && part !== '整') minute = readNumber(match[3]);
  }
  const read = readNumber(hourText);
  const hour = hourIn(period, read);
  if (hour === null || Number.isNaN(read) || Number.isNaN(minute) || minute > 59) return null;
  return { hour, minute, nextDay: period === 'evening' && read === 12 };
}

const startOfDay = (at: Date) => new Date(at.getFullYear(), at.getMonth(), at.getDate());
const addDays = (at: Date, days: number) => new Date(at.getFullYear(), at.getMonth(), at.getDate() + days);

/** A day word and what is left after it; null when the text starts with none. */
function readDay(text: string, now: Date): { day: Date; rest: string; period?: string } | null {
  const today = startOfDay(now);
  const words: [RegExp, number, string?][] = [
    [/^(?:大后天)/, 3],
    [/^(?:后天)/, 2],
    [/^(?:明天|明日)/, 1],
    [/^(?:明早)/, 1, '早上'],
    [/^(?:明晚)/, 1, '晚上'],
    [/^(?:今天|今日)/, 0],
    [/^(?:今早)/, 0, '早上'],
    [/^(?:今晚)/, 0, '晚上'],
  ];
  for (const [pattern, days, period] of words) {
    const match = pattern.exec(text);
    if (match) return { day: addDays(today, days), rest: text.slice(match[0].length), period };
  }

  // The weekend is its Saturday; 周末 said on a Sunday is today.
  let match = /^(下)?(?:个)?周末/.exec(text);
  if (match) {
    const saturday = today.getDay() === 0 ? today : addDays(today, 6 - today.getDay());
    return { day: addDays(saturday, match[1] ? 7 : 0), rest: text.slice(match[0].length) };
  }
  // The last day of this month, of the next one, of the year.
  match = /^(下个?月|本月|这个月)?月?底/.exec(text);
  if (match && (match[1] || text.startsWith('月底'))) {
    const months = match[1]?.startsWith('下') ? 2 : 1;
    return { day: new Date(today.getFullYear(), today.getMonth() + months, 0), rest: text.slice(match[0].length) };
  }
  match = /^(?:今年)?年底/.exec(text);
  if (match) return { day: new Date(today.getFullYear(), 11, 31), rest: text.slice(match[0].length) };
  // A day of this month or the next; a day of the month alone is the next one to come.
  match = new RegExp(`^(下个?月|本月|这个月)?${NUMBER}\\s*[号日](?!\\s*(?:后|以后|之后))`).exec(text);
  if (match) {
    const dayOfMonth = readNumber(match[2]);
    const later = match[1]?.startsWith('下') ? 1 : 0;
    let day = makeDate(today.getFullYear(), today.getMonth() + 1 + later, dayOfMonth);
    if (!match[1] && (!day || day < today)) day = makeDate(today.getFullYear(), today.getMonth() + 2, dayOfMonth);
    return day ? { day, rest: text.slice(match[0].length), period: match[1] ? undefined : 'bare-date' } : null;
  }
  // 明年1月1日, 今年12月31日.
  match = /^(明年|今年)\s*(\d{1,2})\s*月\s*(\d{1,2})\s*[日号]?/.exec(text);
  if (match) {
    const day = makeDate(today.getFullYear() + (match[1] === '明年' ? 1 : 0), Number(match[2]), Number(match[3]));
    return day ? { day, rest: text.slice(match[0].length) } : null;
  }

  match = /^(下下|下|本|这)?\s*(?:周|星期|礼拜)([一二三四五六日天1-7])/.exec(text);
  if (match) {
    const want = WEEKDAY[match[2]];
    const rest = text.slice(match[0].length);
    // Weeks start on Monday: 下周一 is the Monday after this week's.
    const mondayOffset = (today.getDay() + 6) % 7;
    const thisMonday = addDays(today, -mondayOffset);
    const index = (want + 6) % 7;
    if (match[1] === '下' || match[1] === '下下') {
      return { day: addDays(thisMonday, (match[1] === '下' ? 7 : 14) + index), rest };
    }
    if (match[1]) return { day: addDays(thisMonday, index), rest };
    // A bare weekday is the next such day, today included.
    return { day: addDays(today, (want - today.getDay() + 7) % 7), rest, period: 'bare-weekday' };
  }

  match = /^(\d{4})\s*[-/.年]\s*(\d{1,2})\s*[-/.月]\s*(\d{1,2})\s*[日号]?(?=$|[\sT]|[^\d])/.exec(text);
  if (match) {
    const day = makeDate(Number(match[1]), Number(match[2]), Number(match[3]));
    return day ? { day, rest: text.slice(match[0].length).replace(/^T/, ' ') } : null;
  }
  match = /^(\d{1,2})\s*(?:\/|月)\s*(\d{1,2})\s*[日号]?(?=$|\s|[^\d:])/.exec(text);
  if (match) {
    const day = makeDate(now.getFullYear(), Number(match[1]), Number(match[2]));
    if (!day) return null;
    // A month and day without a year is the next one to come.
    const next = day < today ? makeDate(now.getFullYear() + 1, Number(match[1]), Number(match[2])) : day;
    return next ? { day: next, rest: text.slice(match[0].length), period: 'bare-date' } : null;
  }
  return null;
}

const UNITS: [RegExp, number][] = [
  [/^(?:分钟|分)/, 60_000],
  [/^(?:个小时|小时|个钟头|钟头)/, 3_600_000],
  [/^(?:天|日)/, 86_400_000],
  [/^(?:周|个星期|星期|个礼拜|礼拜)/, 7 * 86_400_000],
];

/** "3天后", "1小时后", "30分钟后", "半小时后", "两周后". */
function readOffset(text: string, now: Date): Date | null {
  const match = new RegExp(
    `^(半|${NUMBER})\\s*(个半小时|个半钟头|个小时|个钟头|小时|钟头|分钟|分|天|日|个星期|星期|个礼拜|礼拜|周)\\s*(?:后|以后|之后)$`,
  ).exec(text);
  if (!match) return null;
  const half = match[3].startsWith('个半');
  if (half && match[1] === '半') return null;
  const count = (match[1] === '半' ? 0.5 : readNumber(match[1])) + (half ? 0.5 : 0);
  const unit = UNITS.find(([pattern]) => pattern.test(match[3].replace(/^个半/, '')));
  if (!unit || Number.isNaN(count) || count <= 0) return null;
  if (unit[1] >= 86_400_000) {
    // Whole days are days, at the hour every day-only phrase takes: "3天后" is 09:00.
    const days = (count * unit[1]) / 86_400_000;
    if (!Number.isInteger(days)) return null;
    return withHour(addDays(now, days), DEFAULT_HOUR);
  }
  const at = new Date(now.getTime() + count * unit[1]);
  at.setSeconds(0, 0);
  return at;
}

/**
 * What the user typed, read as a local date-time, or null when it cannot be
 * read. A day without a time means 09:00; a time without a day means today,
 * or tomorrow once today's has passed.
 */
export function readDate(input: string, now: Date): Date | null {
  const text = halfWidth(String(input ?? '')).replace(/\s+/g, ' ');
  if (text === '') return null;
  const stored = parseRemindAt(text);
  if (stored) return /\d:\d\d/.test(text) ? stored : withHour(stored, DEFAULT_HOUR);

  const offset = readOffset(text, now);
  if (offset) return offset;

  const day = readDay(text, now);
  if (day) {
    const clock = readClock(`${day.period && !day.period.startsWith('bare') ? day.period : ''}${day.rest}`);
    if (clock === null) return null;
    const at = clock
      ? makeDate(day.day.getFullYear(), day.day.getMonth() + 1, day.day.getDate(), clock.hour, clock.minute)
      : withHour(day.day, DEFAULT_HOUR);
    if (!at) return null;
    if (!clock && at <= now && dayDistance(now, at) === 0) return nextWholeHour(now);
    if (clock?.nextDay) at.setDate(at.getDate() + 1);
    // "周五 10点" said on a Friday afternoon means next Friday.
    if (day.period === 'bare-weekday' && at <= now) at.setDate(at.getDate() + 7);
    return at;
  }

  const clock = readClock(text);
  if (!clock) return null;
  const at = new Date(now.getFullYear(), now.getMonth(), now.getDate() + (clock.nextDay ? 1 : 0), clock.hour, clock.minute);
  if (at <= now) at.setDate(at.getDate() + 1);
  return at;
}

// "今天" said after 09:00 means the next whole hour, and never tomorrow.
function nextWholeHour(now: Date): Date {
  const at = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours() + 1, 0);
  return dayDistance(now, at) === 0 ? at : new Date(now.getFullYear(), now.getMonth(), now.getDate(), 23, 59);
}

function withHour(day: Date, hour: number): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), hour, 0);
}

// A date phrase found inside a longer line is at most this long.
const MAX_PHRASE = 24;
const DIGIT = /[0-9０-９]/;

// A phrase that starts with a number ("3点", "2号", "10:30") could as well be part of
// the title ("第3点意见", "去2号楼"): inside the line it is taken only between blanks.
const isWeak = (phrase: string) => /^[0-9０-９零〇一二两三四五六七八九十半]/.test(phrase) && !/后$/.test(phrase);

/**
 * The longest date phrase anywhere in `input`, and the line without it, when
 * something is left: "明天下午3点 写周报" → "写周报" and tomorrow 15:00;
 * "写周报 明天 9点" → "写周报". Nothing is guessed: a phrase the reader does not
 * take whole is left in the title.
 */
export function findDatePhrase(input: string, now: Date): { rest: string; phrase: string; at: Date } | null {
  const text = input.trim();
  let best: { start: number; end: number; at: Date } | null = null;
  for (let start = 0; start < text.length; start++) {
    if (/\s/.test(text[start])) continue;
    // A phrase never starts inside a word or a number: "v2 10点" is not "2 10点".
    if (start > 0 && /[0-9A-Za-z０-９第]/.test(text[start - 1]) && DIGIT.test(text[start])) continue;
    // Nor inside a repeat the notebook cannot keep: the 周一 of 每周一三五.
    if (start > 0 && text[start - 1] === '每') continue;
    for (let end = Math.min(text.length, start + MAX_PHRASE); end > start; end--) {
      if (best && end - start <= best.end - best.start) break;
      if (/\s/.test(text[end - 1])) continue;
      // Nor ends inside one: "3点5" is not "3点".
      if (end < text.length && DIGIT.test(text[end - 1]) && /[0-9０-９:：]/.test(text[end])) continue;
      const phrase = text.slice(start, end);
      const inside = start > 0 && end < text.length;
      if (isWeak(phrase) && inside && !(/\s/.test(text[start - 1]) && /\s/.test(text[end]))) continue;
      const at = readDate(phrase, now);
      if (at) {
        best = { start, end, at };
        break;
      }
    }
  }
  if (!best) return null;
  const before = text.slice(0, best.start);
  const after = text.slice(best.end);
  const gap = /\s$/.test(before) || /^\s/.test(after) ? ' ' : '';
  const rest = `${before.trim()}${before.trim() && after.trim() ? gap : ''}${after.trim()}`;
  return rest ? { rest, phrase: text.slice(best.start, best.end), at: best.at } : null;
}

export interface RepeatPhrase {
  rule: Repeat;
  /** The words as typed: "每周一". */
  phrase: string;
  /** The day it names, as a date phrase of its own ("周一", "15号"); empty when it names none. */
  day: string;
  /** How the preview says it: "每周一". */
  label: string;
}

const WEEKDAY_CHARS = '一二三四五六日天';
const weekdayOf = (char: string) => WEEKDAY[char];
const said = (rule: Repeat, phrase: string, day = ''): RepeatPhrase => ({ rule, phrase, day, label: repeatLabel(rule) });

/**
 * A repeat said in the line: 每天, 工作日, 每周 / 每周一 / 每周一三五, 每两周, 每月 /
 * 每月15号 / 每月最后一天, 每年. "工作日" alone counts only as a word of its own
 * ("整理工作日志" keeps it).
 */
export function findRepeat(input: string): RepeatPhrase | null {
  let match = /每(?:个)?工作日|(?:^|\s)工作日(?=\s|$)/.exec(input);
  if (match) return said(weeklyOn([1, 2, 3, 4, 5]), match[0].trim());
  match = /每(?:天|日)(?!\s*[0-9０-９零〇一二两三四五六七八九十]+\s*[号日])/.exec(input);
  if (match) return said(simpleRepeat('daily'), match[0]);
  match = new RegExp(`每(?:个)?(?:周|星期|礼拜)([${WEEKDAY_CHARS}](?:[、，,和]?[${WEEKDAY_CHARS}])+)(?![${WEEKDAY_CHARS}末])`).exec(input);
  if (match) return said(weeklyOn([...match[1].replace(/[、，,和]/g, '')].map(weekdayOf)), match[0]);
  match = new RegExp(`每(?:隔一|([两二三四2-4]))(?:个)?(?:周|星期|礼拜)(?![${WEEKDAY_CHARS}末])`).exec(input);
  if (match) return said(simpleRepeat('weekly', match[1] ? readNumber(match[1]) : 2), match[0]);
  match = new RegExp(`每(?:个)?(?:周|星期|礼拜)([${WEEKDAY_CHARS}])?(?![${WEEKDAY_CHARS}末])`).exec(input);
  if (match) {
    const day = match[1] ? `周${match[1] === '天' ? '日' : match[1]}` : '';
    return { rule: simpleRepeat('weekly'), phrase: match[0], day, label: `每周${day.slice(1)}` };
  }
  match = /每(?:个)?月(?:的)?(?:最后一天|底|末)/.exec(input);
  if (match) return said(monthEnd(), match[0]);
  match = new RegExp(`每(?:个)?月(?:${NUMBER}\\s*[号日])?(?!最后|底|末|[0-9零〇一二两三四五六七八九十])`).exec(input);
  if (match) {
    const dayOfMonth = match[1] ? readNumber(match[1]) : NaN;
    if (match[1] && !(dayOfMonth >= 1 && dayOfMonth <= 31)) return null;
    return { rule: simpleRepeat('monthly'), phrase: match[0], day: match[1] ? `${dayOfMonth}号` : '', label: match[1] ? `每月${dayOfMonth}号` : '每月' };
  }
  match = /每年/.exec(input);
  if (match) return said(simpleRepeat('yearly'), match[0]);
  return null;
}

const WEEKDAY_NAMES = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];
const DAY_MS = 86_400_000;

function dayDistance(from: Date, to: Date): number {
  return Math.round((startOfDay(to).getTime() - startOfDay(from).getTime()) / DAY_MS);
}

/** A date-time in words, seen from `now`: "今天 09:00", "明天 09:00", "周五 10:00", "8月1日 10:30". */
export function describeDate(at: Date, now: Date): string {
  const clock = `${pad(at.getHours())}:${pad(at.getMinutes())}`;
  const days = dayDistance(now, at);
  if (days === 0) return `今天 ${clock}`;
  if (days === 1) return `明天 ${clock}`;
  if (days === 2) return `后天 ${clock}`;
  if (days === -1) return `昨天 ${clock}`;
  if (days > 2 && days < 7) return `${WEEKDAY_NAMES[at.getDay()]} ${clock}`;
  if (at.getFullYear() === now.getFullYear()) return `${at.getMonth() + 1}月${at.getDate()}日 ${clock}`;
  return `${remindText(at)}`;
}

/**
 * A time as stored by the program ("2026-12-16 18:00:00") or written elsewhere in
 * ISO form with its zone ("2026-12-16T10:00:00.5Z"), in the reader's local time:
 * "12月16日 18:00", with the year when it is not this one. Text it cannot read is
 * shown as it is.
 */
export function readableStamp(text: string, now: Date): string {
  const given = String(text ?? '').trim();
  if (!given) return '';
  let at: Date | null = null;
  if (/T.*(?:[zZ]|[+-]\d{2}:?\d{2})$/.test(given)) {
    const read = new Date(given);
    at = Number.isNaN(read.getTime()) ? null : read;
  } else {
    at = parseRemindAt(given.replace(/\.\d+$/, ''));
  }
  if (!at) return given;
  const day = `${at.getMonth() + 1}月${at.getDate()}日`;
  const clock = `${pad(at.getHours())}:${pad(at.getMinutes())}`;
  return at.getFullYear() === now.getFullYear() ? `${day} ${clock}` : `${at.getFullYear()}年${day} ${clock}`;
}

export interface DueText {
  text: string;
  overdue: boolean;
}

/** How a task's due time reads on its row: "明天 09:00", or "已逾期 2 天" once it has passed. */
export function describeDue(at: Date, now: Date): DueText {
  if (at.getTime() >= now.getTime()) return { text: describeDate(at, now), overdue: false };
  const days = dayDistance(at, now);
  if (days === 0) return { text: `已逾期 · 今天 ${pad(at.getHours())}:${pad(at.getMinutes())}`, overdue: true };
  return { text: `已逾期 ${days} 天`, overdue: true };
}

export type DateView = 'all' | 'today' | 'overdue' | 'planned';

export const DATE_VIEWS: { id: DateView; label: string }[] = [
  { id: 'all', label: '全部' },
  { id: 'today', label: '今天' },
  { id: 'overdue', label: '已逾期' },
  { id: 'planned', label: '计划' },
];

/**
 * Whether a task with this reminder belongs to a view: 今天 is due today,
 * 已逾期 is open and past due, 计划 is due from now through the next 7 days.
 */
export function inDateView(view: DateView, remindAt: string, done: boolean, now: Date): boolean {
  if (view === 'all') return true;
  const at = parseRemindAt(remindAt);
  if (!at) return false;
  switch (view) {
    case 'today':
      return dayDistance(now, at) === 0;
    case 'overdue':
      return !done && at.getTime() < now.getTime();
    case 'planned': {
      const days = dayDistance(now, at);
      return at.getTime() >= now.getTime() && days <= 7;
    }
  }
}

/**
 * What a reminder field holds, as it will be stored: the time it was read as
 * ("YYYY-MM-DD HH:MM"), or the text as typed when it cannot be read.
 */
export function remindValue(text: string, now: Date): { stored: string; at: Date | null } {
  const typed = text.trim();
  const at = typed ? readDate(typed, now) : null;
  return { stored: at ? remindText(at) : typed, at };
}
