// Codex memories: the Codex folder, the sessions found there and which of
// them to import, the import with its progress, and clearing what was imported.
import { useEffect, useRef, useState } from 'preact/hooks';
import { call, callEnvelope, errorMessage } from '../../bridge';
import { useApp } from '../../app/context';
import { Icon } from '../../components/Icon';
import { droppedByImport, shownSelection, toggledSelection } from '../../logic/agentSettings';
import { readableStamp } from '../../logic/dates';
import { pollProgress, progressFraction, progressText, type ImportProgress, type ProgressPoller } from '../../logic/importProgress';
import { notify } from '../../logic/notices';
import type { MemoryState } from '../../types';

const MAX_SELECTED = 30;

function ProgressBar(props: { progress: ImportProgress | null }) {
  const fraction = props.progress ? progressFraction(props.progress) : null;
  const percent = fraction === null ? undefined : Math.round(fraction * 100);
  return (
    <div class="import-progress" data-testid="import-progress">
      <div
        class={`progress ${percent === undefined ? 'progress-indeterminate' : ''}`}
        role="progressbar"
        aria-label="导入进度"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div class="progress-fill" style={percent === undefined ? undefined : { width: `${percent}%` }} />
      </div>
      <small class="muted">{props.progress ? progressText(props.progress) : '正在准备…'}</small>
    </div>
  );
}

export function Memories() {
  const { run, confirm } = useApp();
  const [state, setState] = useState<MemoryState | null>(null);
  const [loadError, setLoadError] = useState('');
  const [pending, setPending] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const poller = useRef<ProgressPoller | null>(null);

  useEffect(() => {
    callEnvelope('get_agent_memory_state').then(setState, (reason) => setLoadError(errorMessage(reason)));
    return () => poller.current?.stop();
  }, []);

  const change = async (task: () => Promise<MemoryState>) => {
    setPending(true);
    const next = await run(task);
    setPending(false);
    if (next) setState(next);
    return next;
  };

  if (loadError || !state) {
    return (
      <section class="card settings-section" aria-labelledby="agent-memories-title">
        <h2 id="agent-memories-title">Codex 记忆</h2>
        {loadError ? <p class="error-text" role="alert">{`无法读取 Codex 记忆：${loadError}`}</p> : <p class="muted">正在读取…</p>}
      </section>
    );
  }

  const selected = shownSelection(state);
  const now = new Date();
  const busy = pending || syncing;

  const select = (id: string, on: boolean) => {
    if (on && selected.length >= MAX_SELECTED) {
      notify('error', `最多选择 ${MAX_SELECTED} 个会话`);
      return;
    }
    // The box follows the hand at once; a refusal puts back the stored selection.
    const session_ids = toggledSelection(selected, state.available_items, id, on);
    setState({ ...state, selected_session_ids: session_ids });
    void change(() => callEnvelope('set_agent_memory_selection', { session_ids })).then((next) => {
      if (!next) setState((s) => s && { ...s, selected_session_ids: state.selected_session_ids });
    });
  };

  const sync = async () => {
    // The import replaces what was imported: say first what a choice would drop.
    const dropped = droppedByImport(state, state.selected_session_ids);
    if (dropped > 0 && !(await confirm(`导入只保留所选的会话，将移除 ${dropped} 个已导入的记忆。继续？`, '导入'))) return;
    setSyncing(true);
    setProgress(null);
    // Until this import runs, the program still shows the figures of the last one.
    poller.current = pollProgress(
      () => call('get_codex_import_progress'),
      (next) => setProgress((shown) => (next.running ? next : shown)),
    );
    try {
      const next = await run(() => callEnvelope('sync_codex_memories', { session_ids: state.selected_session_ids }));
      if (next) {
        setState(next);
        const skipped = next.skipped ? `，跳过 ${next.skipped} 个` : '';
        notify('success', `已导入 ${next.imported ?? 0} 个会话${skipped}`);
      }
    } finally {
      poller.current?.stop();
      poller.current = null;
      setSyncing(false);
    }
  };

  const clear = async () => {
    if (await confirm('清除全部 Codex 记忆和会话选择？Codex 自己的记录不受影响。', '清除')) {
      await change(() => callEnvelope('clear_agent_memories', 'codex'));
    }
  };

  return (
    <section class="card settings-section memories" aria-labelledby="agent-memories-title">
      <div class="section-head">
        <h2 id="agent-memories-title">Codex 记忆</h2>
        <span class="row-buttons">
          <button type="button" class="btn btn-small btn-primary" disabled={busy} onClick={() => void sync()}>
            <Icon name="download" size={15} /> {syncing ? '正在导入…' : '导入'}
          </button>
          <button type="button" class="btn btn-small btn-ghost" disabled={busy || (state.count === 0 && selected.length === 0)} onClick={() => void clear()}>
            清除
          </button>
        </span>
      </div>
      <div class="setting-row">
        <span class="setting-text">
          <strong>Codex 文件夹</strong>
          <small class="muted workspace-path" data-testid="codex-root" title={state.codex_root}>
            {state.codex_root}
          </small>
        </span>
        <button
          type="button"
          class="btn btn-small"
          disabled={busy}
          onClick={() =>
            void change(() => callEnvelope('choose_agent_memory_folder')).then((next) => {
              if (next && next.codex_root === state.codex_root) notify('info', '未选择新的 Codex 文件夹');
            })
          }
        >
          <Icon name="folder" size={15} /> 选择…
        </button>
      </div>
      <p class="muted small" data-testid="memory-summary">
        {`已导入 ${state.count} 个会话`}
        {state.last_sync && `，上次导入：${readableStamp(state.last_sync, now)}`}
        {state.selected_session_ids.length
          ? `。已选择 ${selected.length} 个会话，导入时只导入它们。`
          : `。未选择会话时导入最新的 ${state.max_sessions} 个。`}
      </p>
      {syncing && <ProgressBar progress={progress} />}

      <h3 class="subhead">找到的会话</h3>
      {state.available_items.length === 0 ? (
        <p class="empty small">这个文件夹中没有 Codex 会话记录</p>
      ) : (
        <ul class="session-list" aria-label="Codex 会话">
          {state.available_items.map((session) => (
            <li key={session.id}>
              <label class="check session-item" title={session.source_path}>
                <input
                  type="checkbox"
                  checked={selected.includes(session.id)}
                  disabled={busy}
                  onChange={(e) => select(session.id, e.currentTarget.checked)}
                />
                <span class="session-title">{session.title}</span>
                {session.updated_at && <small class="muted">{readableStamp(session.updated_at, now)}</small>}
              </label>
            </li>
          ))}
        </ul>
      )}

      {state.items.length > 0 && (
        <>
          <h3 class="subhead">已导入</h3>
          <ul class="memory-list" aria-label="已导入的 Codex 记忆">
            {state.items.map((memory) => (
              <li key={memory.id}>
                <strong>{memory.title}</strong>
                <small class="muted">{[memory.workspace, readableStamp(memory.updated_at, now)].filter(Boolean).join(' · ')}</small>
              </li>
            ))}
          </ul>
          {state.count > state.items.length && <p class="muted small">{`另有 ${state.count - state.items.length} 个未列出`}</p>}
        </>
      )}
    </section>
  );
}
