// Time stamps in the notebook's own form, "YYYY-MM-DD HH:MM:SS", local time.

const pad = (n: number) => String(n).padStart(2, '0');

export function dateText(date: Date = new Date()): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function nowText(date: Date = new Date()): string {
  return `${dateText(date)} ${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

/** The day part of a stamp; "" when the stamp has none. */
export function dayOf(stamp: string | undefined | null): string {
  const text = String(stamp ?? '');
  return /^\d{4}-\d{2}-\d{2}/.test(text) ? text.slice(0, 10) : '';
}

/** The clock part of a stamp as "HH:MM"; "" when the stamp has none. */
export function clockOf(stamp: string | undefined | null): string {
  const match = /\d{4}-\d{2}-\d{2}[ T](\d{2}:\d{2})/.exec(String(stamp ?? ''));
  return match ? match[1] : '';
}

const WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];

/** "今天", "昨天" or the weekday, for a day heading. */
export function dayLabel(day: string, today: Date = new Date()): string {
  if (!day) return '日期未知';
  const [y, m, d] = day.split('-').map(Number);
  const date = new Date(y, m - 1, d);
  const start = new Date(today.getFullYear(), today.getMonth(), today.getDate());
  const diff = Math.round((start.getTime() - date.getTime()) / 86_400_000);
  if (diff === 0) return '今天';
  if (diff === 1) return '昨天';
  return WEEKDAYS[date.getDay()];
}

/** Text telling how long until the end of work ("HH:MM"), or null when unreadable. */
export function offworkCountdown(offwork: string, now: Date = new Date()): string | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec(offwork.trim());
  if (!match) return null;
  const end = new Date(now.getFullYear(), now.getMonth(), now.getDate(), Number(match[1]), Number(match[2]));
  const minutes = Math.ceil((end.getTime() - now.getTime()) / 60_000);
  if (minutes <= 0) return '已到下班时间';
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return hours > 0 ? `距下班 ${hours} 小时 ${rest} 分` : `距下班 ${rest} 分钟`;
}
