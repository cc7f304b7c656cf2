// The frameless window's own chrome: title bar with the window buttons, and
// thin borders along the edges that hand a press to the system's sizing.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import appIcon from '../../../resources/app_icon.png';
import { markHostGone } from '../app/hostGone';
import { call, errorMessage } from '../bridge';
import { notify } from '../logic/notices';
import { Icon } from './Icon';

export const RESIZE_EDGES = [
  'top',
  'bottom',
  'left',
  'right',
  'top-left',
  'top-right',
  'bottom-left',
  'bottom-right',
] as const;

export function ResizeBorders() {
  const press = (edge: string) => (event: MouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    call('begin_resize', edge).catch((reason) => notify('error', errorMessage(reason)));
  };
  return (
    <div class="resize-borders" aria-hidden="true">
      {RESIZE_EDGES.map((edge) => (
        <div key={edge} class={`resize-edge edge-${edge}`} data-edge={edge} onMouseDown={press(edge)} />
      ))}
    </div>
  );
}

export function TitleBar(props: {
  connected: boolean;
  beforeClose?: () => Promise<void>;
  children?: ComponentChildren;
}) {
  const [maximized, setMaximized] = useState(false);

  const action = async (name: 'minimize' | 'maximize' | 'close') => {
    try {
      if (name === 'close' && props.beforeClose) await props.beforeClose();
      const result = await call('window_action', name);
      if (name === 'maximize') setMaximized(result === true);
      // The desktop window goes away with the program; a browser tab stays and must say so.
      if (name === 'close' && result === true) markHostGone();
    } catch (reason) {
      notify('error', errorMessage(reason));
    }
  };

  return (
    <header class="titlebar">
      <div
        class="titlebar-drag drag-region pywebview-drag-region"
        data-drag-region
        onDblClick={() => props.connected && action('maximize')}
      >
        <img class="app-mark" src={appIcon} alt="" aria-hidden="true" draggable={false} />
        <span class="app-title">Quillmoor记事本</span>
        {props.children}
      </div>
      {props.connected && (
        <div class="window-buttons">
          <button type="button" class="win-btn" title="最小化" aria-label="最小化" onClick={() => action('minimize')}>
            <Icon name="minimize" size={14} />
          </button>
          <button
            type="button"
            class="win-btn"
            title={maximized ? '还原' : '最大化'}
            aria-label={maximized ? '还原' : '最大化'}
            onClick={() => action('maximize')}
          >
            <Icon name={maximized ? 'restore' : 'maximize'} size={13} />
          </button>
          <button type="button" class="win-btn win-close" title="关闭" aria-label="关闭" onClick={() => action('close')}>
            <Icon name="close" size={14} />
          </button>
        </div>
      )}
    </header>
  );
}
