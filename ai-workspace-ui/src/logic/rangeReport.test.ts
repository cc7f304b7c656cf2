import { describe, expect, it } from 'vitest';
import type { FocusSession, Project, Todo, WorkRecord } from '../types';
import {
  barsSummary,
  buildRangeReport,
  daysOf,
  inRange,
  monthOf,
  rangeTitle,
  scaleTop,
  reportFileName,
  reportMarkdown,
  reportQuestion,
  shiftRange,
  weekOf,
  type DayRange,
} from './rangeReport';

const at = (day: string) => {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d, 15, 30);
};
const week = (first: string, last: string): DayRange => ({ kind: 'week', first, last });
const month = (first: string, last: string): DayRange => ({ kind: 'month', first, last });

describe('the weeks and months a report covers', () => {
  it.each([
    ['2025-03-05', week('2025-03-03', '2025-03-09'), month('2025-03-01', '2025-03-31')], // a Wednesday
    ['2025-03-03', week('2025-03-03', '2025-03-09'), month('2025-03-01', '2025-03-31')], // Monday opens the week
    ['2025-03-09', week('2025-03-03', '2025-03-09'), month('2025-03-01', '2025-03-31')], // Sunday closes it
    ['2025-05-01', week('2025-04-28', '2025-05-04'), month('2025-05-01', '2025-05-31')], // a week over two months
    ['2025-01-01', week('2024-12-30', '2025-01-05'), month('2025-01-01', '2025-01-31')], // a week over two years
    ['2024-02-29', week('2024-02-26', '2024-03-03'), month('2024-02-01', '2024-02-29')], // a leap February
    ['2025-12-31', week('2025-12-29', '2026-01-04'), month('2025-12-01', '2025-12-31')],
  ])('%s lies in %o and %o', (day, wantWeek, wantMonth) => {
    expect(weekOf(at(day))).toEqual(wantWeek);
    expect(monthOf(at(day))).toEqual(wantMonth);
  });

  it.each([
    [week('2025-01-06', '2025-01-12'), -1, week('2024-12-30', '2025-01-05')],
    [week('2024-12-30', '2025-01-05'), -1, week('2024-12-23', '2024-12-29')],
    [week('2025-03-03', '2025-03-09'), 4, week('2025-03-31', '2025-04-06')],
    [month('2025-12-01', '2025-12-31'), 1, month('2026-01-01', '2026-01-31')],
    [month('2025-03-01', '2025-03-31'), -1, month('2025-02-01', '2025-02-28')],
    [month('2025-01-01', '2025-01-31'), -13, month('2023-12-01', '2023-12-31')],
  ])('%o moved by %i is %o', (range, steps, want) => {
    expect(shiftRange(range, steps)).toEqual(want);
  });

  it.each([
    [week('2024-12-30', '2025-01-05'), '2025年第1周', '周报-2025年第1周.md'],
    [week('2020-12-28', '2021-01-03'), '2020年第53周', '周报-2020年第53周.md'],
    [week('2025-03-03', '2025-03-09'), '2025年第10周', '周报-2025年第10周.md'],
    [month('2024-02-01', '2024-02-29'), '2024年2月', '月报-2024年2月.md'],
  ])('%o is called %s', (range, title, file) => {
    expect(rangeTitle(range)).toBe(title);
    expect(reportFileName(range)).toBe(file);
  });

  it('lists every day, and takes a stamp by its day', () => {
    expect(daysOf(week('2024-12-30', '2025-01-05'))).toEqual([
      '2024-12-30',
      '2024-12-31',
      '2025-01-01',
      '2025-01-02',
      '2025-01-03',
      '2025-01-04',
      '2025-01-05',
    ]);
    expect(daysOf(month('2024-02-01', '2024-02-29'))).toHaveLength(29);
    const range = week('2025-03-03', '2025-03-09');
    expect(
      ['2025-03-03 00:00:00', '2025-03-09T23:59:59', '2025-03-02 23:59:59', '2025-03-10 00:00:00', '3月5日', '', undefined].map((s) =>
        inRange(range, s),
      ),
    ).toEqual([true, true, false, false, false, false, false]);
  });
});

const todo = (title: string, fields: Partial<Todo>) => ({ title, text: title, done: true, completed_at: '', done_at: '', project_id: '', ...fields }) as Todo;
const record = (content: string, fields: Partial<WorkRecord>) => ({ content, category: '开发', created_at: '', time: '', project_id: '', ...fields }) as WorkRecord;
const session = (started_at: string, minutes: number, task = '写方案') => ({ started_at, ended_at: started_at, minutes, task }) as FocusSession;

// The week of 2024-12-30 to 2025-01-05, with something just outside it on either side.
const notebook = {
  todos: [
    todo('发布 1.2', { completed_at: '2025-01-02 10:00:00', done_at: '2025-01-03 09:00:00', project_id: 'p1' }),
    todo('年终总结', { completed_at: '', done_at: '2024-12-31 18:00:00' }),
    todo('整理发票', { completed_at: '2024-12-30 08:00:00', project_id: 'gone' }),
    todo('上周的事', { completed_at: '2024-12-29 23:59:59' }),
    todo('下周的事', { completed_at: '2025-01-06 00:00:00' }),
    todo('又打开了', { done: false, completed_at: '2025-01-02 10:00:00' }),
    todo('时间不明', { completed_at: '上周五' }),
  ],
  work_records: [
    record('修好登录页\n补了测试', { created_at: '2025-01-03 11:00:00', project_id: 'p1' }),
    record('周会', { created_at: '', time: '2024-12-30 09:30:00', category: '会议' }),
    record('去年的记录', { created_at: '2024-12-29 17:00:00' }),
  ],
  projects: [
    {
      id: 'p1',
      name: '官网改版',
      status: '进行中',
      progress: 40,
      deadline: '2025-02-01',
      tasks: [
        { title: '首页设计', done: true, completed_at: '2025-01-04 16:00:00' },
        { title: '旧稿', done: true, completed_at: '2024-12-20 16:00:00' },
        { title: '上线', done: false, completed_at: '' },
      ],
    },
    { id: 'p2', name: '', status: '规划中', progress: 0, deadline: '', tasks: [] },
  ] as unknown as Project[],
  focus_sessions: [
    session('2024-12-30 09:00:00', 25),
    session('2025-01-02 14:00:00', 45, '发布'),
    session('2025-01-02 16:00:00', 20),
    session('2025-01-05 22:00:00', 0),
    session('2025-01-06 09:00:00', 60),
  ],
};
const range = week('2024-12-30', '2025-01-05');

describe('buildRangeReport', () => {
  it('takes what was done, written and focused within the range, per day and per project', () => {
    const report = buildRangeReport(notebook, range);
    expect(report.tasks).toEqual([
      { title: '整理发票', at: '2024-12-30 08:00:00', day: '2024-12-30', project: '' },
      { title: '年终总结', at: '2024-12-31 18:00:00', day: '2024-12-31', project: '' },
      { title: '发布 1.2', at: '2025-01-02 10:00:00', day: '2025-01-02', project: '官网改版' },
    ]);
    expect(report.records).toEqual([
      { content: '周会', category: '会议', at: '2024-12-30 09:30:00', day: '2024-12-30', project: '' },
      { content: '修好登录页\n补了测试', category: '开发', at: '2025-01-03 11:00:00', day: '2025-01-03', project: '官网改版' },
    ]);
    expect(report.projects).toEqual([
      { id: 'p1', name: '官网改版', status: '进行中', progress: 40, deadline: '2025-02-01', tasksDone: 1, subtasksDone: ['首页设计'], records: 1 },
      { id: 'p2', name: '未命名项目', status: '规划中', progress: 0, deadline: '', tasksDone: 0, subtasksDone: [], records: 0 },
    ]);
    expect(report.days.map((d) => [d.day.slice(5), d.focusMinutes, d.tasksDone])).toEqual([
      ['12-30', 25, 1],
      ['12-31', 0, 1],
      ['01-01', 0, 0],
      ['01-02', 65, 1],
      ['01-03', 0, 0],
      ['01-04', 0, 0],
      ['01-05', 0, 0],
    ]);
    expect(report.focus).toEqual({
      minutes: 90,
      sessions: 3,
      byTask: [
        { task: '写方案', minutes: 45 },
        { task: '发布', minutes: 45 },
      ],
    });
  });

  it('covers a month day by day, and an empty notebook gives an empty report', () => {
    const january = buildRangeReport(notebook, month('2025-01-01', '2025-01-31'));
    expect(january.days).toHaveLength(31);
    expect([january.tasks.length, january.records.length, january.focus.minutes]).toEqual([2, 1, 125]);
    const empty = buildRangeReport({}, range);
    expect([empty.tasks, empty.records, empty.projects, empty.focus.minutes]).toEqual([[], [], [], 0]);
    expect(empty.days.every((d) => d.focusMinutes === 0 && d.tasksDone === 0)).toBe(true);
  });
});

describe('the report as text', () => {
  it('writes the whole report as Markdown', () => {
    expect(reportMarkdown(buildRangeReport(notebook, range))).toBe(
      [
        '# 周报｜2025年第1周',
        '',
        '时间：2024-12-30（周一）至 2025-01-05（周日）',
        '',
        '## 概览',
        '',
        '- 完成任务：3 项',
        '- 工作记录：2 条',
        '- 专注：90 分钟，共 3 次',
        '',
        '## 完成的任务',
        '',
        '- 12-30 周一 · 整理发票',
        '- 12-31 周二 · 年终总结',
        '- 01-02 周四 · 发布 1.2（项目：官网改版）',
        '',
        '## 工作记录',
        '',
        '- 12-30 周一 · [会议] 周会',
        '- 01-03 周五 · [开发] 修好登录页',
        '  补了测试（项目：官网改版）',
        '',
        '## 项目进展',
        '',
        '- 官网改版（进行中）：进度 40%，截止 2025-02-01；期内完成任务 1 项，完成子任务 1 项（首页设计），工作记录 1 条',
        '- 未命名项目（规划中）：进度 0%',
        '',
        '## 专注',
        '',
        '- 合计：90 分钟',
        '- 每日：12-30 周一 25 分钟；01-02 周四 65 分钟',
        '- 按内容：写方案 45 分钟；发布 45 分钟',
        '',
      ].join('\n'),
    );
  });

  it('says so where a section is empty', () => {
    const text = reportMarkdown(buildRangeReport({}, month('2025-02-01', '2025-02-28')));
    expect(text.split('\n').filter((line) => line.startsWith('#') || line.startsWith('- '))).toEqual([
      '# 月报｜2025年2月',
      '## 概览',
      '- 完成任务：0 项',
      '- 工作记录：0 条',
      '- 专注：0 分钟，共 0 次',
      '## 完成的任务',
      '- 暂无完成的任务',
      '## 工作记录',
      '- 暂无工作记录',
      '## 项目进展',
      '- 暂无项目',
      '## 专注',
      '- 合计：0 分钟',
    ]);
  });

  it.each([
    [week('2025-03-03', '2025-03-09'), '2025-03-05', '请根据以下材料帮我写本周周报：'],
    [week('2025-02-24', '2025-03-02'), '2025-03-05', '请根据以下材料帮我写2025年第9周周报：'],
    [month('2025-03-01', '2025-03-31'), '2025-03-05', '请根据以下材料帮我写本月月报：'],
    [month('2025-02-01', '2025-02-28'), '2025-03-05', '请根据以下材料帮我写2025年2月月报：'],
  ])('asks for %o on %s with "%s" and the material', (asked, today, opening) => {
    const report = buildRangeReport(notebook, asked);
    expect(reportQuestion(report, at(today))).toBe(`${opening}\n\n${reportMarkdown(report)}`);
  });

  it.each([
    [[0, 0, 0], '每日专注：共 0 分钟'],
    [[25, 0, 40], '每日专注：共 65 分钟；03-03 周一 25 分钟，03-05 周三 40 分钟；其余各天为 0'],
    [[5, 10, 15], '每日专注：共 30 分钟；03-03 周一 5 分钟，03-04 周二 10 分钟，03-05 周三 15 分钟'],
  ])('sums up the bars %o', (values, want) => {
    const days = values.map((value, i) => ({ day: `2025-03-0${3 + i}`, value }));
    expect(barsSummary(days, '每日专注', '分钟')).toBe(want);
  });
});

describe('scaleTop', () => {
  it.each([
    [0, 1],
    [1, 1],
    [3, 5],
    [7, 10],
    [12, 20],
    [25, 25],
    [95, 100],
    [140, 200],
    [600, 1000],
  ])('%i fits under %i', (max, top) => {
    expect(scaleTop(max)).toBe(top);
  });
});
