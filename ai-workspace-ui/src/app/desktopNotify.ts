// Desktop notifications: the window's own (GNotification in the desktop
// window), else the page's Notification API once the user has allowed it.
// Failing both is quiet: every caller also shows something in the page.
import appIcon from '../../../resources/app_icon.png';
import { call } from '../bridge';

export async function notifyDesktop(title: string, body: string, onClick?: () => void): Promise<void> {
  try {
    const answer = await call('notify_desktop', title, body);
    if (answer?.shown) return;
  } catch {
    // an older program or none at all: the page's own notification stands in
  }
  await showInPage(title, body, onClick);
}

/** A task's reminder: in the desktop window with 完成 and 稍后提醒, which come back as `onReminderAction`. */
export async function notifyTaskReminder(title: string, body: string, taskId: string, onClick?: () => void): Promise<void> {
  try {
    const answer = await call('notify_task_reminder', title, body, taskId);
    if (answer?.shown) return;
  } catch {
    // as above
  }
  await showInPage(title, body, onClick);
}

export type ReminderAction = 'complete' | 'snooze' | 'open';

/** Listens for what the desktop notification of a reminder was asked to do. */
export function onReminderAction(act: (action: ReminderAction, taskId: string) => void): () => void {
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<{ action?: string; id?: string }>).detail;
    if (!detail?.id || !['complete', 'snooze', 'open'].includes(detail.action ?? '')) return;
    act(detail.action as ReminderAction, detail.id);
  };
  window.addEventListener('quillmoor-reminder', listener);
  return () => window.removeEventListener('quillmoor-reminder', listener);
}

async function showInPage(title: string, body: string, onClick?: () => void): Promise<void> {
  const Api = typeof window !== 'undefined' ? window.Notification : undefined;
  if (!Api) return;
  try {
    const permission = Api.permission === 'default' ? await Api.requestPermission() : Api.permission;
    if (permission !== 'granted') return;
    const shown = new Api(title, { body, icon: appIcon, silent: true });
    shown.onclick = () => {
      window.focus();
      onClick?.();
      shown.close();
    };
  } catch {
    // a browser that refuses notifications from this page
  }
}
