// The calendar: tasks on the days of their reminders, with each day's focus
// minutes and work records, a month or a week at a time. A task moves to
// another day by dragging it there or with Alt+arrow keys.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { useApp } from '../app/context';
import { useNow } from '../app/useNow';
import { SegmentedChoice } from '../components/SegmentedChoice';
import { addDays, addMonths, layOutDays, monthWeeks, periodTitle, unscheduledCount, weekOf, weekStart } from '../logic/calendar';
import { dateText } from '../logic/time';
import { CalendarGrid, type CalendarView } from './calendar/CalendarGrid';

const VIEW_KEY = 'quillmoor.calendar-view';
const VIEW_CHOICES = [
  { value: 'month' as const, label: '月' },
  { value: 'week' as const, label: '周' },
];

/** Month or week, as it was left last time. */
function useSavedView() {
  const [view, setView] = useState<CalendarView>(() => {
    try {
      return localStorage.getItem(VIEW_KEY) === 'week' ? 'week' : 'month';
    } catch {
      return 'month';
    }
  });
  useEffect(() => {
    try {
      localStorage.setItem(VIEW_KEY, view);
    } catch {
      // storage may be unavailable; the view then lasts for the session only
    }
  }, [view]);
  return [view, setView] as const;
}

export function CalendarScreen() {
  const { state, navigate } = useApp();
  const today = dateText(useNow());
  const [view, setView] = useSavedView();
  // A day of the period shown, and the day the keyboard was last on.
  const [anchor, setAnchor] = useState(today);
  const [active, setActive] = useState(today);

  const [year, month] = anchor.split('-').map(Number);
  const period = view === 'month' ? anchor.slice(0, 7) : weekStart(anchor);
  const weeks = useMemo(() => (view === 'month' ? monthWeeks(year, month) : [weekOf(anchor)]), [view, period]);
  const days = useMemo(() => weeks.flat(), [weeks]);
  const plans = useMemo(() => layOutDays(days, state), [days, state.todos, state.work_records, state.focus_sessions]);
  const unscheduled = unscheduledCount(state.todos ?? []);
  const title = periodTitle(days, view, anchor);
  // The day Tab reaches in the grid: the last one used, else today, else the first of the period.
  const firstDay = view === 'month' ? `${anchor.slice(0, 7)}-01` : days[0];
  const tabDay = days.includes(active) ? active : days.includes(today) ? today : firstDay;

  const step = (direction: -1 | 1) => setAnchor(view === 'month' ? addMonths(anchor, direction) : addDays(anchor, 7 * direction));
  const showWeek = (day: string) => {
    setView('week');
    setAnchor(day);
    setActive(day);
  };
  const unit = view === 'month' ? '月' : '周';

  return (
    <section class="screen calendar-screen" aria-labelledby="calendar-title">
      <header class="calendar-bar">
        <h1 id="calendar-title">日历</h1>
        <div class="calendar-nav">
          <button type="button" class="icon-btn" aria-label={`上一${unit}`} title={`上一${unit}`} onClick={() => step(-1)}>
            <span aria-hidden="true">‹</span>
          </button>
          <button
            type="button"
            class="btn btn-small"
            onClick={() => {
              setAnchor(today);
              setActive(today);
            }}
          >
            今天
          </button>
          <button type="button" class="icon-btn" aria-label={`下一${unit}`} title={`下一${unit}`} onClick={() => step(1)}>
            <span aria-hidden="true">›</span>
          </button>
          <h2 class="calendar-period" aria-live="polite" data-testid="calendar-period">
            {title}
          </h2>
        </div>
        <div class="calendar-tools">
          {unscheduled > 0 && (
            <button type="button" class="calendar-unscheduled" title="在任务列表中查看" onClick={() => navigate('tasks')}>
              未安排日期 {unscheduled} 个
            </button>
          )}
          <SegmentedChoice
            label="日历视图"
            kind="tabs"
            options={VIEW_CHOICES}
            value={view}
            onChange={(next) => {
              if (next !== view) setAnchor(tabDay);
              setView(next);
            }}
          />
        </div>
      </header>

      <CalendarGrid
        view={view}
        weeks={weeks}
        plans={plans}
        month={month}
        today={today}
        tabDay={tabDay}
        label={title}
        onActive={setActive}
        onReveal={(day) => {
          setAnchor(day);
          setActive(day);
        }}
        onShowWeek={showWeek}
      />
    </section>
  );
}
