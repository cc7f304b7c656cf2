import { useEffect, useState } from 'preact/hooks';
import { Avatar } from '../components/Avatar';
import { Icon } from '../components/Icon';
import { offworkCountdown } from '../logic/time';
import { useApp } from './context';
import { FocusBadge } from './FocusBadge';
import { SCREENS, type ScreenEntry, type ScreenId } from './screens';


function useMinuteClock() {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 30_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export function Sidebar(props: { screen: ScreenId }) {
  const { state, auth, navigate, stateCall, openChat } = useApp();
  const now = useMinuteClock();
  const countdown = offworkCountdown(state.settings?.offwork_time ?? '18:30', now);
  const pending = state.metrics?.pending ?? 0;

  return (
    <nav class="sidebar" aria-label="主导航">
      <div class="status-card">
        {state.current_status_image ? (
          <img class="status-picture" src={state.current_status_image} alt={state.current_work_status} />
        ) : (
          <div class="status-picture status-picture-empty" aria-hidden="true">
            <Icon name="image" size={26} />
          </div>
        )}
        <select
          class="status-select"
          aria-label="当前工作状态"
          value={state.current_work_status}
          onChange={(e) => void stateCall('set_work_status', [e.currentTarget.value])}
        >
          {state.work_status_options.map((option) => (
            <option key={option} value={option}>
              {option}
            </option>
          ))}
        </select>
      </div>
      <ul class="nav-list">
        {(SCREENS as readonly ScreenEntry[]).filter((item) => item.nav).map((item) => (
          <li key={item.id}>
            <button
              type="button"
              class={`nav-item ${props.screen === item.id ? 'active' : ''}`}
              aria-current={props.screen === item.id ? 'page' : undefined}
              aria-label={item.label}
              title={item.shortcut ? `${item.label}（Ctrl+${item.shortcut}）` : item.label}
              onClick={() => navigate(item.id as ScreenId)}
            >
              <Icon name={item.icon} />
              <span class="nav-label">{item.label}</span>
              {item.id === 'tasks' && pending > 0 && <span class="nav-count">{pending}</span>}
            </button>
          </li>
        ))}
      </ul>
      {props.screen !== 'focus' && <FocusBadge where="sidebar" onOpen={() => navigate('focus')} />}
      <button type="button" class="nav-item chat-open-button" title="小Quillmoor（Ctrl+J）" onClick={openChat}>
        <Icon name="chat" />
        <span class="nav-label">小Quillmoor</span>
      </button>
      <button
        type="button"
        class={`sidebar-user ${props.screen === 'account' ? 'active' : ''}`}
        onClick={() => navigate('account')}
        title="账号"
      >
        <Avatar src={auth.user?.avatar} name={auth.user?.name ?? state.user?.name ?? ''} size={30} />
        <span class="sidebar-user-text">
          <strong>{auth.user?.name ?? state.user?.name}</strong>
          {countdown && <small>{countdown}</small>}
        </span>
      </button>
    </nav>
  );
}
