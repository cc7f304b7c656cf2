// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DateView } from '../logic/dates';
import type { Todo } from '../types';
import { useNow, useViewClock } from './useNow';

// Tuesday 10 March 2026, 10:00 local time.
const NOW = new Date(2026, 2, 10, 10, 0);
const MINUTE = 60_000;

let container: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  container = document.createElement('div');
  document.body.appendChild(container);
});

afterEach(() => {
  render(null, container);
  container.remove();
  vi.useRealTimers();
});

const task = (remind_at: string, done = false) => ({ remind_at, done }) as Todo;

/** The times a date view was worked out at, in turn. */
function viewTimes(view: DateView, todos: Todo[]) {
  const seen: Date[] = [];
  function Watch(props: { todos: Todo[] }) {
    const now = useViewClock(view, props.todos);
    if (seen.at(-1) !== now) seen.push(now);
    return null;
  }
  const show = (list: Todo[]) => act(() => render(<Watch todos={list} />, container));
  show(todos);
  return { seen, show };
}

const pass = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

describe('useViewClock', () => {
  it('works out 全部 once, however long the page stays open', () => {
    const { seen } = viewTimes('all', [task('2026-03-10 10:05')]);
    pass(3 * 24 * 60 * MINUTE);
    expect(seen).toHaveLength(1);
  });

  it('works out 今天 again at midnight, not at every tick', () => {
    const { seen } = viewTimes('today', [task('2026-03-10 10:05')]);
    pass(13 * 60 * MINUTE + 59 * MINUTE);
    expect(seen).toHaveLength(1);
    pass(2 * MINUTE);
    expect(seen.map((at) => at.getDate())).toEqual([10, 11]);
  });

  it('works out 已逾期 again just after an open reminder passes', () => {
    const { seen } = viewTimes('overdue', [task('2026-03-10 10:05'), task('2026-03-10 10:02', true)]);
    pass(4 * MINUTE);
    expect(seen).toHaveLength(1);
    pass(2 * MINUTE);
    expect(seen).toHaveLength(2);
    expect(seen[1].getTime()).toBeGreaterThan(new Date(2026, 2, 10, 10, 5).getTime());
  });

  it('takes the time afresh when the tasks change', () => {
    const { seen, show } = viewTimes('all', [task('')]);
    pass(10 * MINUTE);
    show([task(''), task('2026-03-10 10:05')]);
    expect(seen.map((at) => at.getMinutes())).toEqual([0, 10]);
  });
});

describe('useNow', () => {
  it('tells every reader of a period the same time from one timer, and stops with the last', () => {
    const told: Date[][] = [[], []];
    const Reader = (props: { at: number }) => {
      told[props.at].push(useNow());
      return null;
    };
    act(() =>
      render(
        <>
          <Reader at={0} />
          <Reader at={1} />
        </>,
        container,
      ),
    );
    expect(vi.getTimerCount()).toBe(1);
    pass(30_000);
    expect(told[0].at(-1)).toBe(told[1].at(-1));
    expect(told[0].at(-1)!.getTime()).toBe(NOW.getTime() + 30_000);
    act(() => render(null, container));
    expect(vi.getTimerCount()).toBe(0);
  });
});
