// Records a focus session when its countdown runs out, wherever the user is.
import { useEffect } from 'preact/hooks';
import { idleTimer, isFinished } from '../logic/focus';
import { notify } from '../logic/notices';
import { useApp } from './context';
import { notifyDesktop } from './desktopNotify';
import { getFocus, setFocus, useFocus, useTicker } from './focusStore';

export function useRecordFocus() {
  const { stateCall } = useApp();
  return async (minutes: number) => {
    const { task, timer } = getFocus();
    setFocus({ timer: idleTimer(timer.minutes) });
    const next = await stateCall('complete_focus_session', [minutes, task.trim()]);
    if (next) notify('success', `已记录 ${minutes} 分钟专注`);
    else setFocus({ timer }); // keep the session so that it can be recorded again
  };
}

export function FocusWatcher() {
  const focus = useFocus();
  const running = focus.timer.runningSince !== null;
  const now = useTicker(running);
  const record = useRecordFocus();
  const { navigate } = useApp();
  useEffect(() => {
    if (running && isFinished(focus.timer, now)) {
      const minutes = focus.timer.minutes;
      const task = focus.task.trim();
      void record(minutes);
      void notifyDesktop('专注结束', `${task || '专注工作'} · ${minutes} 分钟`, () => navigate('focus'));
    }
  }, [now, running]);
  return null;
}
