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
