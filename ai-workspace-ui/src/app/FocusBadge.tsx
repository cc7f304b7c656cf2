// The running focus session, shown wherever the user is: in the sidebar and
// the title bar, and in the browser tab's title.
import { useEffect } from 'preact/hooks';
import { Icon } from '../components/Icon';
import { elapsedMs, formatClock, remainingMs } from '../logic/focus';
import { useFocus, useTicker } from './focusStore';

const APP_TITLE = 'Quillmoor记事本';

export function FocusBadge(props: { onOpen: () => void; where: 'sidebar' | 'titlebar' }) {
  const { timer, task } = useFocus();
  const running = timer.runningSince !== null;
  const now = useTicker(running);
  if (!running && elapsedMs(timer, now) === 0) return null;
  const clock = formatClock(remainingMs(timer, now));
  const label = `${running ? '专注中' : '专注已暂停'} ${clock}${task.trim() ? ` · ${task.trim()}` : ''}`;
  return (
    <button
      type="button"
      class={`focus-badge focus-badge-${props.where} ${running ? '' : 'paused'}`}
      data-testid={`focus-badge-${props.where}`}
      title={`${label}（打开专注）`}
      aria-label={label}
      onClick={props.onOpen}
    >
      <Icon name={running ? 'focus' : 'pause'} size={14} />
      <span class="focus-badge-clock">{clock}</span>
    </button>
  );
}

/**
 * Puts the countdown in the document's title while a session runs. A component
 * of its own, so that the ticking re-renders nothing else.
 */
export function FocusTitle() {
  const { timer } = useFocus();
  const running = timer.runningSince !== null;
  const now = useTicker(running);
  const started = running || elapsedMs(timer, now) > 0;
  const title = started ? `${formatClock(remainingMs(timer, now))} ${running ? '专注中' : '已暂停'} · ${APP_TITLE}` : APP_TITLE;
  useEffect(() => {
    document.title = title;
  }, [title]);
  return null;
}
