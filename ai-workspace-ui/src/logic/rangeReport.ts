// Weekly and monthly reports, worked out in the page from the notebook: the
// span the user picks (a Monday-to-Sunday week or a calendar month), what was
// done in it, and the same as Markdown to copy, save or hand to 小Quillmoor.
import type { FocusSession, Project, Todo, WorkRecord } from '../types';
import { focusByDay, focusTasks } from './focusStats';
import { dateText, dayOf } from './time';
import { titleOf } from './todos';

export type RangeKind = 'week' | 'month';

export interface DayRange {
  kind: RangeKind;
  /** The first and the last day, both inside, as "YYYY-MM-DD". */
  first: string;
  last: string;
}

const WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];
const DAY_MS = 86_400_000;

const dateOf = (day: string) => {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d);
};

export const weekdayOf = (day: string): string => WEEKDAYS[dateOf(day).getDay()];

/** "03-05 周三": a day as the report's lists and charts name it. */
export const shortDay = (day: string): string => `${day.slice(5)} ${weekdayOf(day)}`;

export function weekOf(date: Date): DayRange {
  const sinceMonday = (date.getDay() + 6) % 7;
  const monday = new Date(date.getFullYear(), date.getMonth(), date.getDate() - sinceMonday);
  const sunday = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 6);
  return { kind: 'week', first: dateText(monday), last: dateText(sunday) };
}

export function monthOf(date: Date): DayRange {
  const first = new Date(date.getFullYear(), date.getMonth(), 1);
  const last = new Date(date.getFullYear(), date.getMonth() + 1, 0);
  return { kind: 'month', first: dateText(first), last: dateText(last) };
}

export const rangeOf = (kind: RangeKind, date: Date): DayRange => (kind === 'week' ? weekOf(date) : monthOf(date));

/** The week or month `steps` away from `range`; negative steps go back. */
export function shiftRange(range: DayRange, steps: number): DayRange {
  const first = dateOf(range.first);
  return range.kind === 'week'
    ? weekOf(new Date(first.getFullYear(), first.getMonth(), first.getDate() + 7 * steps))
    : monthOf(new Date(first.getFullYear(), first.getMonth() + steps, 1));
}

/** Every day of the range, in order. */
export function daysOf(range: DayRange): string[] {
  const days: string[] = [];
  const first = dateOf(range.first);
  for (let n = 0; ; n++) {
    const day = dateText(new Date(first.getFullYear(), first.getMonth(), first.getDate() + n));
    if (day > range.last) return days;
    days.push(day);
  }
}

/** Whether a stored stamp ("YYYY-MM-DD…") falls on a day of the range; an unreadable one never does. */
export function inRange(range: DayRange, stamp: unknown): boolean {
  const day = dayOf(typeof stamp === 'string' ? stamp : '');
  return day !== '' && day >= range.first && day <= range.last;
}

/** The ISO week of a Monday-to-Sunday range: it belongs to the year of its Thursday. */
export function isoWeek(range: DayRange): { year: number; week: number } {
  const monday = dateOf(range.first);
  const thursday = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 3);
  const year = thursday.getFullYear();
  const ordinal = (Date.UTC(year, thursday.getMonth(), thursday.getDate()) - Date.UTC(year, 0, 1)) / DAY_MS;
  return { year, week: Math.floor(ordinal / 7) + 1 };
}

/** "2025年第1周" or "2025年3月". */
export function rangeTitle(range: DayRange): string {
  if (range.kind === 'week') {
    const { year, week } = isoWeek(range);
    return `${year}年第${week}周`;
  }
  const first = dateOf(range.first);
  return `${first.getFullYear()}年${first.getMonth() + 1}月`;
}

export const rangeSpan = (range: DayRange): string =>
  `${range.first}（${weekdayOf(range.first)}）至 ${range.last}（${weekdayOf(range.last)}）`;

export const reportName = (kind: RangeKind): string => (kind === 'week' ? '周报' : '月报');

/** "本周" or "本月" for the range holding today, else the range's own title. */
export function periodName(range: DayRange, today: Date = new Date()): string {
  const current = rangeOf(range.kind, today);
  if (current.first === range.first) return range.kind === 'week' ? '本周' : '本月';
  return rangeTitle(range);
}

export interface DoneTask {
  title: string;
  /** When it was completed, as stored. */
  at: string;
  day: string;
  /** The name of its project; "" without one (or when the project is gone). */
  project: string;
}

export interface RecordEntry {
  content: string;
  category: string;
  at: string;
  day: string;
  project: string;
}

export interface ProjectProgress {
  id: string;
  name: string;
  status: string;
  progress: number;
  deadline: string;
  /** Tasks of the project completed in the range. */
  tasksDone: number;
  /** Titles of its sub-tasks completed in the range. */
  subtasksDone: string[];
  records: number;
}

export interface ReportDay {
  day: string;
  focusMinutes: number;
  tasksDone: number;
}

export interface RangeReport {
  range: DayRange;
  days: ReportDay[];
  tasks: DoneTask[];
  records: RecordEntry[];
  projects: ProjectProgress[];
  focus: { minutes: number; sessions: number; byTask: { task: string; minutes: number }[] };
}

export interface ReportSource {
  todos?: readonly Todo[];
  work_records?: readonly WorkRecord[];
  projects?: readonly Project[];
  focus_sessions?: readonly FocusSession[];
}

const text = (value: unknown) => (typeof value === 'string' ? value : value == null ? '' : String(value));
// A completed todo keeps its first completion time; done_at follows the latest tick.
const completionOf = (todo: Todo) => text(todo.completed_at) || text(todo.done_at);
const writtenAt = (record: WorkRecord) => text(record.created_at) || text(record.time);
const byTime = <T extends { at: string }>(a: T, b: T) => a.at.localeCompare(b.at);

export function buildRangeReport(source: ReportSource, range: DayRange): RangeReport {
  const projects = source.projects ?? [];
  const nameOf = new Map(projects.map((p) => [text(p.id), text(p.name) || '未命名项目']));
  const projectOf = (id: unknown) => nameOf.get(text(id)) ?? '';

  const doneTodos = (source.todos ?? []).filter((todo) => todo.done && inRange(range, completionOf(todo)));
  const tasks = doneTodos
    .map((todo) => ({ title: titleOf(todo), at: completionOf(todo), day: dayOf(completionOf(todo)), project: projectOf(todo.project_id) }))
    .sort(byTime);

  const writtenRecords = (source.work_records ?? []).filter((record) => inRange(range, writtenAt(record)));
  const records = writtenRecords
    .map((record) => ({
      content: text(record.content).trim(),
      category: text(record.category) || '未分类',
      at: writtenAt(record),
      day: dayOf(writtenAt(record)),
      project: projectOf(record.project_id),
    }))
    .sort(byTime);

  const progress = projects.map((project) => {
    const id = text(project.id);
    return {
      id,
      name: nameOf.get(id)!,
      status: text(project.status) || '进行中',
      progress: Math.max(0, Math.min(100, Math.round(Number(project.progress) || 0))),
      deadline: text(project.deadline),
      tasksDone: doneTodos.filter((todo) => id && text(todo.project_id) === id).length,
      subtasksDone: (project.tasks ?? []).filter((t) => t.done && inRange(range, t.completed_at)).map((t) => text(t.title)),
      records: writtenRecords.filter((record) => id && text(record.project_id) === id).length,
    };
  });

  const dayList = daysOf(range);
  const sessions = source.focus_sessions ?? [];
  const focusDays = focusByDay(sessions, dayList.length, dateOf(range.last));
  const days = focusDays.map(({ day, total }) => ({ day, focusMinutes: total, tasksDone: tasks.filter((t) => t.day === day).length }));

  return {
    range,
    days,
    tasks,
    records,
    projects: progress,
    focus: {
      minutes: days.reduce((sum, d) => sum + d.focusMinutes, 0),
      // the sessions the chart counts: whole minutes, started in the range
      sessions: sessions.filter((s) => inRange(range, s.started_at) && Number(s.minutes) >= 1).length,
      byTask: focusTasks(focusDays),
    },
  };
}

/**
 * What a bar chart of the days says, as one sentence for those who cannot see
 * it: the total, then each day that has any.
 */
export function barsSummary(days: readonly { day: string; value: number }[], what: string, unit: string): string {
  const total = days.reduce((sum, d) => sum + d.value, 0);
  const some = days.filter((d) => d.value > 0);
  if (some.length === 0) return `${what}：共 0 ${unit}`;
  const each = some.map((d) => `${shortDay(d.day)} ${d.value} ${unit}`).join('，');
  return `${what}：共 ${total} ${unit}；${each}${some.length < days.length ? '；其余各天为 0' : ''}`;
}

// Continuation lines of a list item are indented under it.
const item = (line: string) => `- ${line.replace(/\s*\n\s*/g, '\n  ')}`;
const listOr = (lines: string[], none: string) => (lines.length ? lines.map(item) : [`- ${none}`]);

function projectLine(p: ProjectProgress): string {
  const facts = [`进度 ${p.progress}%`];
  if (p.deadline) facts.push(`截止 ${p.deadline}`);
  const done: string[] = [];
  if (p.tasksDone) done.push(`完成任务 ${p.tasksDone} 项`);
  if (p.subtasksDone.length) done.push(`完成子任务 ${p.subtasksDone.length} 项（${p.subtasksDone.join('、')}）`);
  if (p.records) done.push(`工作记录 ${p.records} 条`);
  return `${p.name}（${p.status}）：${facts.join('，')}${done.length ? `；期内${done.join('，')}` : ''}`;
}

/** The whole report as Markdown. */
export function reportMarkdown(report: RangeReport): string {
  const { range, focus } = report;
  const focusDays = report.days.filter((d) => d.focusMinutes > 0);
  const lines = [
    `# ${reportName(range.kind)}｜${rangeTitle(range)}`,
    '',
    `时间：${rangeSpan(range)}`,
    '',
    '## 概览',
    '',
    `- 完成任务：${report.tasks.length} 项`,
    `- 工作记录：${report.records.length} 条`,
    `- 专注：${focus.minutes} 分钟，共 ${focus.sessions} 次`,
    '',
    '## 完成的任务',
    '',
    ...listOr(
      report.tasks.map((t) => `${shortDay(t.day)} · ${t.title}${t.project ? `（项目：${t.project}）` : ''}`),
      '暂无完成的任务',
    ),
    '',
    '## 工作记录',
    '',
    ...listOr(
      report.records.map((r) => `${shortDay(r.day)} · [${r.category}] ${r.content}${r.project ? `（项目：${r.project}）` : ''}`),
      '暂无工作记录',
    ),
    '',
    '## 项目进展',
    '',
    ...listOr(report.projects.map(projectLine), '暂无项目'),
    '',
    '## 专注',
    '',
    `- 合计：${focus.minutes} 分钟`,
    ...(focusDays.length ? [`- 每日：${focusDays.map((d) => `${shortDay(d.day)} ${d.focusMinutes} 分钟`).join('；')}`] : []),
    ...(focus.byTask.length ? [`- 按内容：${focus.byTask.map((t) => `${t.task} ${t.minutes} 分钟`).join('；')}`] : []),
  ];
  return `${lines.join('\n')}\n`;
}

/** The question that hands the range's material to 小Quillmoor. */
export function reportQuestion(report: RangeReport, today: Date = new Date()): string {
  return `请根据以下材料帮我写${periodName(report.range, today)}${reportName(report.range.kind)}：\n\n${reportMarkdown(report)}`;
}

/** "周报-2025年第10周.md" */
export const reportFileName = (range: DayRange): string => `${reportName(range.kind)}-${rangeTitle(range)}.md`;

/** The top of a chart's scale: the first of 1, 2, 2.5, 5 times a power of ten at or above `max`. */
export function scaleTop(max: number): number {
  if (!(max > 0)) return 1;
  const power = 10 ** Math.floor(Math.log10(max));
  return [1, 2, 2.5, 5, 10].map((f) => f * power).find((top) => top >= max)!;
}
