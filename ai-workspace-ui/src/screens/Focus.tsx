// The focus timer and today's sessions. The clock ticks every second while a
// session runs: what does not show the clock is worked out once, not at each tick.
import { useMemo, useState } from 'preact/hooks';
import { useApp } from '../app/context';
import { setFocus, useFocus, useTicker } from '../app/focusStore';
import { useRecordFocus } from '../app/FocusWatcher';
import { colourOf, FocusChart, OTHER_TASKS } from '../components/FocusChart';
import { Icon } from '../components/Icon';
import { SegmentedChoice } from '../components/SegmentedChoice';
import { WindowedList } from '../components/WindowedList';
import { focusByDay, focusTasks } from '../logic/focusStats';
import { elapsedMs, formatClock, idleTimer, minutesToRecord, pause, remainingMs, start, todaysFocus } from '../logic/focus';
import { clockOf, dateText } from '../logic/time';
import { titleOf } from '../logic/todos';

const PRESETS = [15, 25, 45, 60];
/** One session's line with its border, until measured. */
const SESSION_ESTIMATE_PX = 38;

export function FocusScreen() {
  const { state } = useApp();
  const focus = useFocus();
  const { timer } = focus;
  const running = timer.runningSince !== null;
  const now = useTicker(running);
  const record = useRecordFocus();
  const [custom, setCustom] = useState('');
  const started = elapsedMs(timer, now) > 0 || running;
  const remaining = remainingMs(timer, now);
  const fraction = timer.minutes > 0 ? 1 - remaining / (timer.minutes * 60_000) : 0;
  const day = dateText();
  const today = useMemo(() => todaysFocus(state.focus_sessions ?? []), [state.focus_sessions, day]);
  // The same element at every tick: its part is not drawn again by the timer (only when the notebook changes).
  const taskChoices = useMemo(() => <TaskChoices />, []);
  const stats = useMemo(() => <FocusStats />, []);

  const choose = (minutes: number) => {
    if (!started && minutes >= 1 && minutes <= 600) setFocus({ timer: idleTimer(Math.floor(minutes)) });
  };

  const radius = 88;
  const circumference = 2 * Math.PI * radius;

  return (
    <section class="screen" aria-labelledby="focus-title">
      <header class="screen-head">
        <div>
          <h1 id="focus-title">专注</h1>
          <p class="muted">
            今天已专注 <strong data-testid="focus-today">{today.minutes}</strong> 分钟 · {today.list.length} 次
          </p>
        </div>
      </header>
      <div class="focus-layout">
        <div class="card focus-card">
          <div class="focus-clock" role="timer" aria-label="剩余时间">
            <svg viewBox="0 0 200 200" aria-hidden="true">
              <circle class="ring-track" cx="100" cy="100" r={radius} />
              <circle
                class="ring-fill"
                cx="100"
                cy="100"
                r={radius}
                stroke-dasharray={circumference}
                stroke-dashoffset={circumference * (1 - fraction)}
              />
            </svg>
            <div class="focus-time">
              <span data-testid="focus-clock">{formatClock(remaining)}</span>
              <small>{running ? '专注中' : started ? '已暂停' : `${timer.minutes} 分钟`}</small>
            </div>
          </div>
          <div class="focus-presets" role="group" aria-label="时长">
            {PRESETS.map((m) => (
              <button
                type="button"
                key={m}
                class={`btn btn-small ${timer.minutes === m ? 'btn-selected' : ''}`}
                disabled={started}
                onClick={() => choose(m)}
              >
                {m} 分钟
              </button>
            ))}
            <input
              class="focus-custom"
              type="number"
              min={1}
              max={600}
              value={custom}
              disabled={started}
              placeholder="自定义"
              aria-label="自定义分钟数"
              onInput={(e) => {
                setCustom(e.currentTarget.value);
                choose(Number(e.currentTarget.value));
              }}
            />
          </div>
          <label class="field">
            <span>专注内容</span>
            <input
              list="focus-task-choices"
              value={focus.task}
              onInput={(e) => setFocus({ task: e.currentTarget.value })}
              placeholder="这次专注做什么？（可留空）"
              aria-label="专注内容"
            />
            {taskChoices}
          </label>
          <div class="focus-actions">
            {running ? (
              <button type="button" class="btn btn-primary" onClick={() => setFocus({ timer: pause(timer, Date.now()) })}>
                <Icon name="pause" size={16} /> 暂停
              </button>
            ) : (
              <button type="button" class="btn btn-primary" onClick={() => setFocus({ timer: start(timer, Date.now()) })}>
                <Icon name="play" size={16} /> {started ? '继续' : '开始专注'}
              </button>
            )}
            <button
              type="button"
              class="btn"
              disabled={!started}
              onClick={() => void record(minutesToRecord(timer, Date.now()))}
            >
              <Icon name="check" size={16} /> 结束并记录
            </button>
            <button type="button" class="btn btn-ghost" disabled={!started} onClick={() => setFocus({ timer: idleTimer(timer.minutes) })}>
              放弃
            </button>
          </div>
        </div>
        <div class="card focus-history">
          <h2>今日记录</h2>
          {today.list.length === 0 ? (
            <p class="muted">今天还没有完成的专注。</p>
          ) : (
            <WindowedList
              class="focus-list"
              aria-label="今日专注记录"
              items={today.list}
              keyOf={(session, i) => `${session.started_at}-${i}`}
              estimate={SESSION_ESTIMATE_PX}
              row={(session) => (
                <li>
                  <span class="focus-list-time">{clockOf(session.started_at)}</span>
                  <span class="focus-list-task">{session.task}</span>
                  <span class="chip">{session.minutes} 分钟</span>
                </li>
              )}
            />
          )}
        </div>
        {stats}
      </div>
    </section>
  );
}

/** The titles of the open tasks, offered for what the session is about. */
function TaskChoices() {
  const { state } = useApp();
  const titles = useMemo(() => (state.todos ?? []).filter((t) => !t.done).map(titleOf), [state.todos]);
  return (
    <datalist id="focus-task-choices">
      {titles.map((t) => (
        <option key={t} value={t} />
      ))}
    </datalist>
  );
}

const LEGEND_SIZE = 5;
const SPANS = [7, 30] as const;

/** Minutes per day over the last 7 or 30 days, per task. */
function FocusStats() {
  const { state } = useApp();
  const [span, setSpan] = useState<7 | 30>(7);
  const spans = SPANS.map((n) => ({ value: n, label: <>近 {n} 天</> }));
  const days = focusByDay(state.focus_sessions ?? [], span);
  const tasks = focusTasks(days);
  const named = tasks.slice(0, LEGEND_SIZE).map((t) => t.task);
  const others = tasks.slice(LEGEND_SIZE).reduce((sum, t) => sum + t.minutes, 0);
  const total = days.reduce((sum, d) => sum + d.total, 0);
  const active = days.filter((d) => d.total > 0).length;

  return (
    <div class="card focus-stats" aria-labelledby="focus-stats-title">
      <div class="focus-stats-head">
        <h2 id="focus-stats-title">专注统计</h2>
        <SegmentedChoice label="统计范围" kind="toggle" options={spans} value={span} onChange={setSpan} />
      </div>
      <p class="muted">
        共 <strong data-testid="focus-span-total">{total}</strong> 分钟 · {active} 天有专注
        {active > 0 && ` · 日均 ${Math.round(total / active)} 分钟`}
      </p>
      <FocusChart days={days} named={named} today={dateText()} />
      {tasks.length > 0 && (
        <ul class="chart-legend" aria-label="按任务">
          {tasks.slice(0, LEGEND_SIZE).map((t) => (
            <li key={t.task}>
              <span class="legend-swatch" style={{ background: colourOf(t.task, named) }} />
              <span class="legend-task">{t.task}</span>
              <span class="muted">{t.minutes} 分钟</span>
            </li>
          ))}
          {others > 0 && (
            <li>
              <span class="legend-swatch" style={{ background: colourOf(OTHER_TASKS, named) }} />
              <span class="legend-task">{OTHER_TASKS}</span>
              <span class="muted">{others} 分钟</span>
            </li>
          )}
        </ul>
      )}
    </div>
  );
}
