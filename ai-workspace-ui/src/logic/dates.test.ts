import { describe, expect, it } from 'vitest';
import { repeatFields } from './repeatRules';
import { describeDue, findDatePhrase, findRepeat, inDateView, parseRemindAt, readDate, readableStamp, remindText } from './dates';

// Wednesday 29 July 2026, 14:20:30 local time.
const NOW = new Date(2026, 6, 29, 14, 20, 30);
const read = (text: string) => {
  const at = readDate(text, NOW);
  return at ? remindText(at) : null;
};

describe('readDate', () => {
  it.each([
    ['明天 09:00', '2026-07-30 09:00'],
    ['下午三点', '2026-07-29 15:00'],
    ['下午三点钟', '2026-07-29 15:00'],
    ['上午十点', '2026-07-30 10:00'], // today's 10:00 has passed
    ['周五 10点', '2026-07-31 10:00'],
    ['周三 10点', '2026-08-05 10:00'], // today is Wednesday and 10:00 has passed
    ['星期五晚上', '2026-07-31 20:00'],
    ['3天后', '2026-08-01 09:00'], // a day-only phrase: 09:00, as 明天
    ['一个半小时后', '2026-07-29 15:50'],
    ['月底', '2026-07-31 09:00'],
    ['下个月底', '2026-08-31 09:00'],
    ['年底', '2026-12-31 09:00'],
    ['下个月1号', '2026-08-01 09:00'],
    ['本月25号 下午2点', '2026-07-25 14:00'], // said as it is, though past
    ['25号', '2026-08-25 09:00'], // the next 25th to come
    ['30号', '2026-07-30 09:00'],
    ['周末', '2026-08-01 09:00'],
    ['下周末', '2026-08-08 09:00'],
    ['明年1月1日', '2027-01-01 09:00'],
    ['2026-08-01 10:30', '2026-08-01 10:30'],
    ['2026-08-01T10:30', '2026-08-01 10:30'],
    ['2026-08-01', '2026-08-01 09:00'],
    ['2026/8/1 10:30', '2026-08-01 10:30'],
    ['2026年8月1日 下午3点', '2026-08-01 15:00'],
    ['8/1 10:30', '2026-08-01 10:30'],
    ['8月1号', '2026-08-01 09:00'],
    ['7/1', '2027-07-01 09:00'], // a month and day already past is next year's
    ['今天', '2026-07-29 15:00'], // after 09:00: the next whole hour
    ['后天', '2026-07-31 09:00'],
    ['大后天 8:05', '2026-08-01 08:05'],
    ['今晚', '2026-07-29 20:00'],
    ['今晚8点半', '2026-07-29 20:30'],
    ['明早', '2026-07-30 09:00'],
    ['晚上12点', '2026-07-30 00:00'],
    ['中午1点', '2026-07-30 13:00'],
    ['十一点一刻', '2026-07-30 11:15'],
    ['9点15分', '2026-07-30 09:15'],
    ['下周一', '2026-08-03 09:00'],
    ['下周日 18:00', '2026-08-09 18:00'],
    ['1小时后', '2026-07-29 15:20'],
    ['30分钟后', '2026-07-29 14:50'],
    ['半小时后', '2026-07-29 14:50'],
    ['两周后', '2026-08-12 09:00'],
    ['明天 ０９：３０', '2026-07-30 09:30'],
    ['８/１　１０:３０', '2026-08-01 10:30'],
  ])('reads %j as %s', (text, want) => {
    expect(read(text)).toBe(want);
  });

  it.each(['', '   ', '随便', '25:00', '2026-02-30', '2026-13-01 10:00', '明天 25点', '13/45', '周八', '0天后', '3天前', '明天吃饭', '32号', '下个月31号后', '半个半小时后', '明年2月30日', '8/1/2026', '下午二十五点'])(
    'refuses %j',
    (text) => {
      expect(read(text)).toBeNull();
    },
  );
});

describe('parseRemindAt', () => {
  it.each([
    ['2026-08-01 10:30', new Date(2026, 7, 1, 10, 30)],
    ['2026-08-01T10:30', new Date(2026, 7, 1, 10, 30)],
    ['2026-08-01 10:30:15', new Date(2026, 7, 1, 10, 30)],
    ['2026-08-01', new Date(2026, 7, 1, 0, 0)],
    ['明天 09:00', null],
    ['2026-8-1 10:30', null],
    ['2026-02-30 10:00', null],
    ['2026-08-01 24:00', null],
    ['', null],
  ])('reads the stored %j', (text, want) => {
    expect(parseRemindAt(text)).toEqual(want);
  });
});

describe('findDatePhrase', () => {
  it.each([
    ['写周报 明天 9点', '写周报', '2026-07-30 09:00'],
    ['写周报明天', '写周报', '2026-07-30 09:00'],
    ['明天下午3点写周报', '写周报', '2026-07-30 15:00'],
    ['给客户 3天后 回电话', '给客户 回电话', '2026-08-01 09:00'],
    ['我3天后交报告', '我交报告', '2026-08-01 09:00'],
    ['发布 v2 10点', '发布 v2', '2026-07-30 10:00'],
    ['开会 10点 三楼', '开会 三楼', '2026-07-30 10:00'],
  ])('finds the date in %j', (text, rest, at) => {
    const found = findDatePhrase(text, NOW);
    expect(found && { rest: found.rest, at: remindText(found.at) }).toEqual({ rest, at });
  });

  it.each(['房间101', '明天', '升级到v2', '', '去2号楼开会', '整理第3点意见', '开会10点三楼'])('leaves %j whole', (text) => {
    expect(findDatePhrase(text, NOW)).toBeNull();
  });
});

describe('findRepeat', () => {
  // The stored fields are what other programs read: `repeat` alone where it says it all.
  it.each([
    ['每天 喝水', '每天', 'daily', '', '', '每天'],
    ['例会 每周一', '每周一', 'weekly', '', '周一', '每周一'],
    ['每星期天 打扫', '每星期天', 'weekly', '', '周日', '每周日'],
    ['每周 复盘', '每周', 'weekly', '', '', '每周'],
    ['交房租 每月15号', '每月15号', 'monthly', '', '15号', '每月15号'],
    ['每个月 对账', '每个月', 'monthly', '', '', '每月'],
    ['工作日 站会', '工作日', 'weekly', 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR', '', '工作日'],
    ['每个工作日 写日报', '每个工作日', 'weekly', 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR', '', '工作日'],
    ['每周一三五 跑步', '每周一三五', 'weekly', 'FREQ=WEEKLY;BYDAY=MO,WE,FR', '', '每周一三五'],
    ['游泳 每周二、四', '每周二、四', 'weekly', 'FREQ=WEEKLY;BYDAY=TU,TH', '', '每周二四'],
    ['每周六日 陪家人', '每周六日', 'weekly', 'FREQ=WEEKLY;BYDAY=SU,SA', '', '每周六日'],
    ['每两周 复盘', '每两周', 'weekly', 'FREQ=WEEKLY;INTERVAL=2', '', '每两周'],
    ['每隔一周 交周报', '每隔一周', 'weekly', 'FREQ=WEEKLY;INTERVAL=2', '', '每两周'],
    ['每月最后一天 对账', '每月最后一天', 'monthly', 'FREQ=MONTHLY;BYMONTHDAY=-1', '', '每月最后一天'],
    ['结账 每月底', '每月底', 'monthly', 'FREQ=MONTHLY;BYMONTHDAY=-1', '', '每月最后一天'],
    ['每年 体检', '每年', 'none', 'FREQ=YEARLY', '', '每年'],
  ])('reads %j', (text, phrase, repeat, repeat_rule, day, label) => {
    const found = findRepeat(text);
    expect(found).toMatchObject({ phrase, day, label });
    expect(repeatFields(found!.rule)).toEqual({ repeat, repeat_rule });
  });

  it.each(['每周末 爬山', '每月32号', '整理工作日志', '喝水', '每两周末'])('leaves %j unread', (text) => {
    expect(findRepeat(text)).toBeNull();
  });
});

describe('readableStamp', () => {
  const utc = new Date(Date.UTC(2026, 11, 16, 10, 0));
  const local = (at: Date) => `${at.getMonth() + 1}月${at.getDate()}日 ${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
  it.each([
    ['2026-07-16 18:00:00', '7月16日 18:00'],
    ['2025-12-31 23:59', '2025年12月31日 23:59'],
    ['2026-12-16T10:00:00.123Z', local(utc)],
    ['2026-12-16T18:00:00+08:00', local(utc)],
    ['', ''],
    ['昨天', '昨天'],
  ])('shows %j as %j', (text, want) => {
    expect(readableStamp(text, NOW)).toBe(want);
  });
});

describe('describeDue', () => {
  it.each([
    [new Date(2026, 6, 29, 18, 0), '今天 18:00', false],
    [new Date(2026, 6, 30, 9, 0), '明天 09:00', false],
    [new Date(2026, 6, 31, 9, 0), '后天 09:00', false],
    [new Date(2026, 7, 1, 10, 30), '周六 10:30', false],
    [new Date(2026, 8, 10, 8, 0), '9月10日 08:00', false],
    [new Date(2027, 0, 2, 8, 0), '2027-01-02 08:00', false],
    [new Date(2026, 6, 29, 9, 0), '已逾期 · 今天 09:00', true],
    [new Date(2026, 6, 27, 23, 0), '已逾期 2 天', true],
  ])('tells %s as %s', (at, text, overdue) => {
    expect(describeDue(at, NOW)).toEqual({ text, overdue });
  });
});

describe('inDateView', () => {
  const cases: [string, boolean, { today: boolean; overdue: boolean; planned: boolean }][] = [
    ['2026-07-29 09:00', false, { today: true, overdue: true, planned: false }],
    ['2026-07-29 09:00', true, { today: true, overdue: false, planned: false }],
    ['2026-07-29 18:00', false, { today: true, overdue: false, planned: true }],
    ['2026-08-05 23:59', false, { today: false, overdue: false, planned: true }],
    ['2026-08-06 00:00', false, { today: false, overdue: false, planned: false }],
    ['2026-07-20 10:00', false, { today: false, overdue: true, planned: false }],
    ['明天', false, { today: false, overdue: false, planned: false }],
  ];
  it.each(cases)('places %j (done %s)', (remindAt, done, want) => {
    expect({
      today: inDateView('today', remindAt, done, NOW),
      overdue: inDateView('overdue', remindAt, done, NOW),
      planned: inDateView('planned', remindAt, done, NOW),
    }).toEqual(want);
    expect(inDateView('all', remindAt, done, NOW)).toBe(true);
  });
});
