// Start-up of the page: wait for the program's bridge, then the sign-in gate,
// then the notebook.
import { useEffect, useState } from 'preact/hooks';
import { call, errorMessage, waitForBridge } from '../bridge';
import { Notices } from '../components/Notices';
import { ResizeBorders, TitleBar } from '../components/WindowChrome';
import type { AuthState, PublicState } from '../types';
import { AuthGate } from './AuthGate';
import { useHostGone } from './hostGone';
import { Workspace } from './Workspace';

type Phase =
  | { kind: 'connecting' }
  | { kind: 'missing' }
  | { kind: 'failed'; message: string }
  | { kind: 'gate'; auth: AuthState }
  | { kind: 'ready'; auth: AuthState; state: PublicState };

export function Root() {
  const [phase, setPhase] = useState<Phase>({ kind: 'connecting' });
  const hostGone = useHostGone();

  const loadNotebook = async (auth: AuthState) => {
    try {
      const state = await call('get_state');
      setPhase({ kind: 'ready', auth, state });
    } catch (reason) {
      setPhase({ kind: 'failed', message: errorMessage(reason) });
    }
  };

  const start = async () => {
    setPhase({ kind: 'connecting' });
    const api = await waitForBridge();
    if (!api) {
      setPhase({ kind: 'missing' });
      return;
    }
    try {
      const auth = await call('get_auth_state');
      if (auth?.authenticated) await loadNotebook(auth);
      else setPhase({ kind: 'gate', auth });
    } catch (reason) {
      setPhase({ kind: 'failed', message: errorMessage(reason) });
    }
  };

  useEffect(() => {
    void start();
  }, []);

  const connected = phase.kind !== 'missing' && phase.kind !== 'connecting';

  return (
    <>
      {connected && <ResizeBorders />}
      {phase.kind === 'ready' ? (
        <Workspace
          initialState={phase.state}
          auth={phase.auth}
          onSignedOut={(auth) => setPhase({ kind: 'gate', auth })}
        />
      ) : (
        <div class="app">
          <TitleBar connected={connected} />
          <div class="center-stage">
            {phase.kind === 'connecting' && (
              <div class="splash" aria-busy="true">
                <span class="spinner" />
                <p>正在连接Quillmoor记事本…</p>
              </div>
            )}
            {phase.kind === 'missing' && (
              <div class="card gate-card" data-testid="no-bridge">
                <h1>未连接到Quillmoor记事本程序</h1>
                <p>这个页面是Quillmoor记事本的界面，需要由程序打开才能读取和保存你的笔记。</p>
                <p class="muted">请启动Quillmoor记事本（或用 <code>quillmoor --serve</code> 打开它给出的地址）后再试。</p>
                <button type="button" class="btn btn-primary" onClick={() => void start()}>
                  重新连接
                </button>
              </div>
            )}
            {phase.kind === 'failed' && (
              <div class="card gate-card" role="alert">
                <h1>无法载入笔记</h1>
                <p class="error-text">{phase.message}</p>
                <button type="button" class="btn btn-primary" onClick={() => void start()}>
                  重试
                </button>
              </div>
            )}
            {phase.kind === 'gate' && <AuthGate auth={phase.auth} onSignedIn={(auth) => loadNotebook(auth)} />}
          </div>
        </div>
      )}
      <Notices />
      {hostGone && (
        <div class="host-gone" role="alertdialog" aria-modal="true" aria-labelledby="host-gone-title" data-testid="host-gone">
          <div class="card gate-card">
            <h1 id="host-gone-title">程序已退出</h1>
            <p>Quillmoor记事本程序已经关闭，这个页面不再能读取或保存笔记。</p>
            <p class="muted">重新启动程序后，打开它给出的新地址继续使用。</p>
          </div>
        </div>
      )}
    </>
  );
}
