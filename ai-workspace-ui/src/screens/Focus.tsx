// The focus timer and today's sessions.
import { useState } from 'preact/hooks';
import { useApp } from '../app/context';
import { setFocus, useFocus, useTicker } from '../app/focusStore';
import { useRecordFocus } from '../app/FocusWatcher';
import { Icon } from '../components/Icon';
import { elapsedMs, formatClock, idleTimer, minutesToRecord, pause, remainingMs, start, todaysFocus } from '../logic/focus';
import { clockOf } from '../logic/time';
import { titleOf } from '../logic/todos';

const PRESETS = [15, 25, 45, 60];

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
  const today = todaysFocus(state.focus_sessions ?? []);
  const pendingTitles = (state.todos ?? []).filter((t) => !t.done).map(titleOf);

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
            <datalist id="focus-task-choices">
              {pendingTitles.map((t) => (
                <option key={t} value={t} />
              ))}
            </datalist>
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
            <ul class="focus-list" aria-label="今日专注记录">
              {today.list.map((session, i) => (
                <li key={`${session.started_at}-${i}`}>
                  <span class="focus-list-time">{clockOf(session.started_at)}</span>
                  <span class="focus-list-task">{session.task}</span>
                  <span class="chip">{session.minutes} 分钟</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>
    </section>
  );
}
