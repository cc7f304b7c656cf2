import { useEffect, useState } from 'preact/hooks';
import { dismiss, subscribe, type Notice } from '../logic/notices';
import { Icon } from './Icon';

export function Notices() {
  const [list, setList] = useState<Notice[]>([]);
  useEffect(() => subscribe(setList), []);
  return (
    <div class="notices" role="status" aria-live="polite">
      {list.map((notice) => (
        <div key={notice.id} class={`notice notice-${notice.kind}`} role={notice.kind === 'error' ? 'alert' : undefined}>
          <span class="notice-text">
            {notice.text}
            {notice.action && (
              <>
                {' · '}
                <button
                  type="button"
                  class="notice-action"
                  onClick={() => {
                    dismiss(notice.id);
                    notice.action?.run();
                  }}
                >
                  {notice.action.label}
                </button>
              </>
            )}
          </span>
          <button type="button" class="icon-btn" aria-label="关闭提示" onClick={() => dismiss(notice.id)}>
            <Icon name="close" size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
