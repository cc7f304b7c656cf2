// Reminders while the notebook is open: a desktop notification and a quiet
// banner in the page when a task's time comes, and at start the list of those
// that passed while the program was closed.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { call, errorMessage } from '../bridge';
import { Icon } from '../components/Icon';
import { Modal } from '../components/Modal';
import { ModalActions } from '../components/ModalActions';
import { notify } from '../logic/notices';
import { describeDate, parseRemindAt } from '../logic/dates';
import { SNOOZES, createReminderScheduler, snoozedUntil, type Snooze } from '../logic/reminders';
import { titleOf } from '../logic/todos';
import type { PublicState, Todo } from '../types';
import { useApp } from './context';
import { notifyTaskReminder, onReminderAction } from './desktopNotify';
import { openTask } from './openTask';

// "今天 18:00" rather than the stored "2026-12-16 18:00".
function when(stored: string): string {
  const at = parseRemindAt(stored);
  return at ? describeDate(at, new Date()) : stored;
}

interface Banner {
  id: string;
  title: string;
  at: string;
}

export function Reminders() {
  const { state, applyState } = useApp();
  const stateRef = useRef(state);
  stateRef.current = state;
  const [banners, setBanners] = useState<Banner[]>([]);
  const [missed, setMissed] = useState<Banner[]>([]);
  const applyRef = useRef(applyState);
  applyRef.current = applyState;

  const scheduler = useMemo(() => {
    const update = async (id: string, patch: Partial<Todo>, failure: string) => {
      try {
        applyRef.current((await call('update_todo', id, patch)) as PublicState);
        return true;
      } catch (reason) {
        notify('error', `${failure}：${errorMessage(reason)}`);
        return false;
      }
    };
    const bannerOf = (todo: Todo): Banner => ({ id: todo._id || todo.id, title: titleOf(todo), at: todo.remind_at });
    return createReminderScheduler(
      { now: () => Date.now(), setTimer: (run, ms) => setTimeout(run, ms), clearTimer: (h) => clearTimeout(h as number) },
      {
        fire(todo) {
          const banner = bannerOf(todo);
          setBanners((list) => [...list.filter((b) => b.id !== banner.id), banner]);
          void notifyTaskReminder(`任务提醒：${banner.title}`, `提醒时间 ${when(banner.at)}`, banner.id, () => openTask(banner.id));
        },
        missed: (todos) => setMissed(todos.map(bannerOf)),
        markReminded: (id, reminded) => void update(id, { reminded }, '提醒状态保存失败'),
        repeat: (id, next) =>
          void update(id, { done: false, remind_at: next, reminded: false }, '重复任务顺延失败').then(
            (moved) => moved && notify('info', `重复任务已顺延到 ${next}`),
          ),
      },
    );
  }, []);

  useEffect(() => () => scheduler.stop(), [scheduler]);
  // The desktop notification's buttons act as the banner's do.
  const bannersRef = useRef(banners);
  bannersRef.current = banners;
  useEffect(
    () =>
      onReminderAction((action, id) => {
        const todo = (stateRef.current.todos ?? []).find((t) => (t._id || t.id) === id);
        if (!todo) return;
        const banner = bannersRef.current.find((b) => b.id === id) ?? { id, title: titleOf(todo), at: todo.remind_at };
        if (action === 'complete') void complete(banner);
        else if (action === 'snooze') void snooze(banner, '10m');
        else open(id);
      }),
    [],
  );
  useEffect(() => scheduler.update(state.todos ?? []), [state.todos]);

  const dismissBanner = (id: string) => setBanners((list) => list.filter((b) => b.id !== id));
  const act = async (id: string, patch: Partial<Todo>, done: string) => {
    try {
      applyRef.current((await call('update_todo', id, patch)) as PublicState);
      dismissBanner(id);
      notify('success', done);
    } catch (reason) {
      notify('error', errorMessage(reason));
    }
  };
  const complete = (banner: Banner) => act(banner.id, { done: true }, `已完成“${banner.title}”`);
  const snooze = (banner: Banner, choice: Snooze) => {
    const until = snoozedUntil(choice, new Date());
    const at = parseRemindAt(until);
    return act(banner.id, { remind_at: until, reminded: false }, `将在 ${at ? describeDate(at, new Date()) : until} 再次提醒`);
  };

  const open = (id: string) => {
    setBanners((list) => list.filter((b) => b.id !== id));
    setMissed((list) => list.filter((b) => b.id !== id));
    openTask(id);
  };

  return (
    <>
      {banners.length > 0 && (
        <div class="reminder-banners" aria-live="polite">
          {banners.map((banner) => (
            <div class="reminder-banner" key={banner.id} data-testid="reminder-banner">
              <button type="button" class="reminder-open" onClick={() => open(banner.id)} title="打开任务">
                <Icon name="bell" size={16} />
                <span class="reminder-text">
                  <strong>{banner.title}</strong>
                  <small>提醒 · {when(banner.at)}</small>
                </span>
              </button>
              <span class="reminder-actions">
                <button type="button" class="btn btn-small" onClick={() => void complete(banner)}>
                  完成
                </button>
                <details class="snooze">
                  <summary class="btn btn-small btn-ghost">稍后提醒</summary>
                  <div class="snooze-menu" role="menu" aria-label="稍后提醒">
                    {SNOOZES.map((choice) => (
                      <button type="button" role="menuitem" key={choice.id} onClick={() => void snooze(banner, choice.id)}>
                        {choice.label}
                      </button>
                    ))}
                  </div>
                </details>
                <button type="button" class="icon-btn" aria-label="关闭提醒" onClick={() => dismissBanner(banner.id)}>
                  <Icon name="close" size={14} />
                </button>
              </span>
            </div>
          ))}
        </div>
      )}
      {missed.length > 0 && (
        <Modal title="错过的提醒" onClose={() => setMissed([])}>
          <p class="muted">程序关闭期间，这些任务的提醒时间已经过了：</p>
          <ul class="missed-list" data-testid="missed-reminders">
            {missed.map((item) => (
              <li key={item.id}>
                <button type="button" class="missed-item" onClick={() => open(item.id)}>
                  <span>{item.title}</span>
                  <small class="muted">{when(item.at)}</small>
                </button>
              </li>
            ))}
          </ul>
          <ModalActions confirmLabel="知道了" autoFocus onConfirm={() => setMissed([])} />
        </Modal>
      )}
    </>
  );
}
