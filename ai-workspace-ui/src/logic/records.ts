// Work records: search and grouping into days.
import type { WorkRecord } from '../types';
import { dayOf } from './time';

export const DEFAULT_CATEGORIES = ['未分类', '开发', '会议', '沟通', '文档', '学习', '运维'];

export interface RecordDay {
  day: string; // "YYYY-MM-DD", or "" for records without a readable date
  records: WorkRecord[];
}

const stampOf = (record: WorkRecord) => String(record.created_at || record.time || '');

/**
 * Records grouped by the day they were written, newest day first and the
 * newest record first within a day. Records with an unreadable date go last.
 */
export function groupByDay(records: readonly WorkRecord[]): RecordDay[] {
  const days = new Map<string, WorkRecord[]>();
  const sorted = records
    .map((record, index) => ({ record, index }))
    .sort((a, b) => stampOf(b.record).localeCompare(stampOf(a.record)) || b.index - a.index)
    .map(({ record }) => record);
  for (const record of sorted) {
    const day = dayOf(stampOf(record));
    const list = days.get(day);
    if (list) list.push(record);
    else days.set(day, [record]);
  }
  return [...days.entries()]
    .sort(([a], [b]) => (a === '' ? 1 : b === '' ? -1 : b.localeCompare(a)))
    .map(([day, list]) => ({ day, records: list }));
}

export function filterRecords(
  records: readonly WorkRecord[],
  keyword: string,
  category: string,
): WorkRecord[] {
  const words = keyword.toLowerCase().split(/\s+/).filter(Boolean);
  return records.filter((record) => {
    if (category && category !== '全部' && (record.category || '未分类') !== category) return false;
    if (words.length === 0) return true;
    const haystack = [record.content, record.category, ...(record.tags ?? [])].join('\n').toLowerCase();
    return words.every((word) => haystack.includes(word));
  });
}

/** The default categories followed by any others in use. */
export function categoryChoices(records: readonly WorkRecord[]): string[] {
  const choices = [...DEFAULT_CATEGORIES];
  for (const record of records) {
    if (record.category && !choices.includes(record.category)) choices.push(record.category);
  }
  return choices;
}
