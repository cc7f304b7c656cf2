// The focus timer: a countdown that can be paused, measured from clock
// readings so that a sleeping page does not lose time.
import type { FocusSession } from '../types';
import { dateText } from './time';

export interface FocusTimer {
  minutes: number; // planned length
  runningSince: number | null; // clock reading when last started
  elapsedBefore: number; // milliseconds run before the last start
}

export const idleTimer = (minutes: number): FocusTimer => ({ minutes, runningSince: null, elapsedBefore: 0 });

export function elapsedMs(timer: FocusTimer, now: number): number {
  return timer.elapsedBefore + (timer.runningSince === null ? 0 : Math.max(0, now - timer.runningSince));
}

export function remainingMs(timer: FocusTimer, now: number): number {
  return Math.max(0, timer.minutes * 60_000 - elapsedMs(timer, now));
}

export const start = (timer: FocusTimer, now: number): FocusTimer =>
  timer.runningSince === null ? { ...timer, runningSince: now } : timer;

export const pause = (timer: FocusTimer, now: number): FocusTimer =>
  timer.runningSince === null ? timer : { ...timer, runningSince: null, elapsedBefore: elapsedMs(timer, now) };

export const isFinished = (timer: FocusTimer, now: number) => remainingMs(timer, now) === 0;

/** Whole minutes to record for a session ended now: at least 1, at most the plan. */
export function minutesToRecord(timer: FocusTimer, now: number): number {
  const whole = Math.floor(elapsedMs(timer, now) / 60_000);
  return Math.min(timer.minutes, Math.max(1, whole));
}

export function formatClock(ms: number): string {
  const total = Math.ceil(ms / 1000);
  const minutes = Math.floor(total / 60);
  const seconds = total % 60;
  return `${String(minutes).padStart(2, '0')}:${String(seconds).padStart(2, '0')}`;
}

/** Sessions recorded today, newest first, and their total minutes. */
export function todaysFocus(sessions: readonly FocusSession[], today: Date = new Date()) {
  const day = dateText(today);
  const list = sessions.filter((s) => String(s.started_at ?? '').startsWith(day)).reverse();
  const minutes = list.reduce((sum, s) => sum + Math.max(0, Math.trunc(Number(s.minutes) || 0)), 0);
  return { list, minutes };
}
