// The days of the calendar as a grid, each with its tasks, focus minutes and
// work records. The arrow keys go from day to day and Tab into the day's
// tasks; a task is dragged to another day or moved with Alt+arrows, and opens
// in the task list.
import { useEffect, useLayoutEffect, useRef, useState, type MutableRef } from 'preact/hooks';
import { useApp } from '../../app/context';
import { openTask } from '../../app/openTask';
import { Icon } from '../../components/Icon';
import {
  WEEKDAY_HEADS,
  addDays,
  addMonths,
  dayDate,
  daysBetween,
  describeDay,
  fullDayName,
  moveRemindAt,
  taskClock,
  type CalendarDay,
} from '../../logic/calendar';
import { titleOf } from '../../logic/todos';
import type { Todo } from '../../types';
import { taskHistory } from '../../logic/undo';
import { PRIORITY_CLASS, idOf, offerUndo, useTaskUndo } from '../tasks/common';

export type CalendarView = 'month' | 'week';

const HINT_ID = 'calendar-keys';
/** Days a key moves by: a day sideways, a week up or down. */
const DAY_STEPS: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };

/**
 * How many task chips fit in a day of the month view, measured on the first
 * day; the stylesheet gives the height of one chip with its gap.
 */
function useChipsThatFit(gridRef: MutableRef<HTMLDivElement | null>, view: CalendarView, rows: number): number {
  const [fit, setFit] = useState(3);
  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (view !== 'month' || !grid) return;
    // The days themselves are drawn anew with every month; the grid stays.
    const measure = () => {
      const list = grid.querySelector<HTMLElement>('.cal-tasks');
      if (!list) return;
      const style = getComputedStyle(list);
      const step = parseFloat(style.getPropertyValue('--cal-chip-step')) || 22;
      const gap = parseFloat(style.rowGap) || 0;
      setFit(Math.max(1, Math.floor((list.clientHeight + gap) / step)));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(grid);
    return () => observer.disconnect();
  }, [view, rows]);
  return fit;
}

export function CalendarGrid(props: {
  view: CalendarView;
  weeks: string[][];
  /** What each shown day holds, in the order of `weeks`. */
  plans: CalendarDay[];
  /** The month shown (1–12); other days of the month view are drawn faint. */
  month: number;
  today: string;
  /** The day that Tab reaches. */
  tabDay: string;
  label: string;
  onActive: (day: string) => void;
  /** Shows the period that holds `day`. */
  onReveal: (day: string) => void;
  onShowWeek: (day: string) => void;
}) {
  const { view, today, tabDay } = props;
  const { stateCall } = useApp();
  const gridRef = useRef<HTMLDivElement>(null);
  // What gets the focus once the grid shows it: a day, or a task on its new day.
  const focusAfterRender = useRef<{ day: string; task?: string } | null>(null);
  const [drag, setDrag] = useState<{ id: string; from: string; over?: string } | null>(null);
  const fit = useChipsThatFit(gridRef, view, props.weeks.length);
  const days = props.weeks.flat();
  const planOf = new Map(props.plans.map((plan) => [plan.day, plan]));
  const thisYear = dayDate(today).getFullYear();

  const cellOf = (day: string) => gridRef.current?.querySelector<HTMLElement>(`[data-day="${day}"]`) ?? null;

  useEffect(() => {
    const wanted = focusAfterRender.current;
    if (!wanted) return;
    const cell = cellOf(wanted.day);
    const target = wanted.task ? cell?.querySelector<HTMLElement>(`[data-task="${CSS.escape(wanted.task)}"]`) : cell;
    if (!target) return;
    focusAfterRender.current = null;
    target.focus();
  }, [props.plans, props.weeks]);

  const goTo = (day: string) => {
    props.onActive(day);
    if (days.includes(day)) {
      cellOf(day)?.focus();
    } else {
      focusAfterRender.current = { day };
      props.onReveal(day);
    }
  };

  useTaskUndo();

  const move = (todo: Todo, by: number, byKeyboard: boolean) => taskHistory.during(moveNow(todo, by, byKeyboard));
  const moveNow = async (todo: Todo, by: number, byKeyboard: boolean) => {
    const remindAt = by === 0 ? null : moveRemindAt(todo.remind_at, by);
    if (!remindAt) return;
    const id = idOf(todo);
    const to = remindAt.slice(0, 10);
    if (byKeyboard) {
      // The task keeps the focus on its new day, in the next period if it went there.
      focusAfterRender.current = { day: to, task: id };
      props.onActive(to);
      if (!days.includes(to)) props.onReveal(to);
    }
    const before = { remind_at: todo.remind_at, reminded: todo.reminded };
    if (await stateCall('update_todo', [id, { remind_at: remindAt }])) {
      offerUndo(`已改到${fullDayName(to, thisYear)}`, () => stateCall('update_todo', [id, before]));
    } else if (focusAfterRender.current?.task === id) {
      focusAfterRender.current = null;
    }
  };

  const onCellKey = (event: KeyboardEvent, day: string) => {
    if (event.target !== event.currentTarget || event.altKey || event.ctrlKey || event.metaKey) return;
    const weekday = (dayDate(day).getDay() + 6) % 7;
    const page = event.key === 'PageUp' ? -1 : event.key === 'PageDown' ? 1 : 0;
    let next = '';
    if (event.key in DAY_STEPS) next = addDays(day, DAY_STEPS[event.key]);
    else if (event.key === 'Home') next = addDays(day, -weekday);
    else if (event.key === 'End') next = addDays(day, 6 - weekday);
    else if (page) next = view === 'month' ? addMonths(day, page) : addDays(day, 7 * page);
    else if (event.key === 'Enter') {
      event.preventDefault();
      (event.currentTarget as HTMLElement).querySelector<HTMLElement>('.cal-chip, .cal-more')?.focus();
      return;
    }
    if (!next) return;
    event.preventDefault();
    goTo(next);
  };

  const onChipKey = (event: KeyboardEvent, todo: Todo, day: string) => {
    const step = DAY_STEPS[event.key];
    if (event.altKey && step !== undefined) {
      event.preventDefault();
      void move(todo, step, true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      cellOf(day)?.focus();
    } else if (!event.altKey && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) {
      // Up and down go through the day's tasks.
      event.preventDefault();
      const chips = [...(cellOf(day)?.querySelectorAll<HTMLElement>('.cal-chip, .cal-more') ?? [])];
      chips[chips.indexOf(event.currentTarget as HTMLElement) + (event.key === 'ArrowUp' ? -1 : 1)]?.focus();
    }
  };

  const onDrop = (event: DragEvent, day: string) => {
    event.preventDefault();
    const from = drag;
    setDrag(null);
    const todo = from && planOf.get(from.from)?.tasks.find((t) => idOf(t) === from.id);
    if (todo) void move(todo, daysBetween(from.from, day), false);
  };

  const chip = (todo: Todo, day: string) => {
    const id = idOf(todo);
    const clock = taskClock(todo);
    const title = titleOf(todo);
    return (
      <button
        type="button"
        key={id}
        data-task={id}
        class={`cal-chip edge-${PRIORITY_CLASS[todo.priority] ?? 'mid'} ${todo.done ? 'done' : ''} ${drag?.id === id ? 'dragging' : ''}`}
        tabIndex={day === tabDay ? 0 : -1}
        draggable
        aria-label={`${title} ${clock}${todo.done ? '，已完成' : ''}`}
        aria-describedby={HINT_ID}
        title={`${clock} ${title}`}
        onClick={() => openTask(id)}
        onKeyDown={(e) => onChipKey(e, todo, day)}
        onDragStart={(e) => {
          e.dataTransfer?.setData('text/plain', id);
          if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move';
          setDrag({ id, from: day });
        }}
        onDragEnd={() => setDrag(null)}
      >
        <span class="cal-time">{clock}</span>
        <span class="cal-title">{title}</span>
      </button>
    );
  };

  const cell = (day: string) => {
    const plan = planOf.get(day);
    if (!plan) return null;
    const crowded = view === 'month' && plan.tasks.length > fit;
    const shown = crowded ? plan.tasks.slice(0, fit - 1) : plan.tasks;
    const hidden = plan.tasks.length - shown.length;
    const outside = view === 'month' && dayDate(day).getMonth() + 1 !== props.month;
    const dropping = drag && drag.over === day && drag.from !== day;
    return (
      <div
        key={day}
        role="gridcell"
        data-day={day}
        class={`cal-cell ${outside ? 'outside' : ''} ${day === today ? 'today' : ''} ${dropping ? 'drop-target' : ''}`}
        tabIndex={day === tabDay ? 0 : -1}
        aria-label={describeDay(plan, today)}
        aria-current={day === today ? 'date' : undefined}
        onFocusIn={() => props.onActive(day)}
        onKeyDown={(e) => onCellKey(e, day)}
        onDragOver={(e) => {
          if (!drag) return;
          e.preventDefault();
          if (e.dataTransfer) e.dataTransfer.dropEffect = 'move';
          if (drag.over !== day) setDrag({ ...drag, over: day });
        }}
        onDrop={(e) => onDrop(e, day)}
      >
        <div class="cal-day-head" aria-hidden="true">
          <span class="cal-date">{dayDate(day).getDate()}</span>
          <span class="cal-stats">
            {plan.focusMinutes > 0 && (
              <span class="cal-focus" title={`专注 ${plan.focusMinutes} 分钟`}>
                <Icon name="focus" size={11} />
                {plan.focusMinutes}
              </span>
            )}
            {plan.records > 0 && (
              <span class="cal-records" title={`${plan.records} 条工作记录`}>
                <Icon name="records" size={11} />
                {plan.records}
              </span>
            )}
          </span>
        </div>
        <div class="cal-tasks">
          {shown.map((todo) => chip(todo, day))}
          {hidden > 0 && (
            <button
              type="button"
              class="cal-more"
              tabIndex={day === tabDay ? 0 : -1}
              aria-label={`另有 ${hidden} 个任务，按周查看`}
              onClick={() => props.onShowWeek(day)}
              onKeyDown={(e) => e.key === 'Escape' && cellOf(day)?.focus()}
            >
              +{hidden}
            </button>
          )}
        </div>
      </div>
    );
  };

  return (
    <>
      <div
        ref={gridRef}
        role="grid"
        aria-label={props.label}
        aria-describedby={HINT_ID}
        class={`cal-grid cal-${view}`}
        style={{ '--weeks': props.weeks.length }}
        onDragLeave={(e) => {
          if (drag && !gridRef.current?.contains(e.relatedTarget as Node | null)) setDrag({ ...drag, over: undefined });
        }}
      >
        <div role="row" class="cal-row cal-heads">
          {WEEKDAY_HEADS.map((head, i) => (
            <div role="columnheader" key={head} class="cal-head" aria-label={`星期${head}`}>
              {head}
              {view === 'week' && <span class="cal-head-date">{`${dayDate(days[i]).getMonth() + 1}/${dayDate(days[i]).getDate()}`}</span>}
            </div>
          ))}
        </div>
        {props.weeks.map((week) => (
          <div role="row" class="cal-row" key={week[0]}>
            {week.map(cell)}
          </div>
        ))}
      </div>
      <p id={HINT_ID} class="cal-hint muted">
        方向键换日期，Tab 进入当天的任务；任务上按 Alt+←/→ 改到前后一天，Alt+↑/↓ 改到前后一周，Enter 打开。也可以把任务拖到别的日子。
      </p>
    </>
  );
}
