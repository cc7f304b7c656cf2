// The signed-in notebook: sidebar, the current screen, busy state, and the
// page-wide keyboard shortcuts.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { call, errorMessage, offers } from '../bridge';
import { CHAT_INPUT_ID, ChatPanel } from '../components/ChatPanel';
import { ConfirmDialog } from '../components/Modal';
import { TitleBar } from '../components/WindowChrome';
import { createDebouncedSaver, type SaverStatus } from '../logic/debouncedSaver';
import { clearNotices, notify, settle } from '../logic/notices';
import { taskHistory } from '../logic/undo';
import { createOutsideWatch, type OutsideWatch } from '../logic/outsideChanges';
import { tellOutsideChange } from './outsideNotices';
import { answersChanges, applyChanges, type ChangeAnsweredCall } from '../logic/stateChanges';
import { clockOf } from '../logic/time';
import type { CallArgs, StateCallName } from '../calls';
import type { AuthState, PublicState } from '../types';
import { createChatSession } from './chatSession';
import { createConversations } from './conversations';
import { FocusBadge, FocusTitle } from './FocusBadge';
import { FocusWatcher } from './FocusWatcher';
import { useOpenTaskRequest } from './openTask';
import { Reminders } from './Reminders';
import { AppContext, type AppContextValue } from './context';
import { screenById, screenForShortcut, type ScreenId } from './screens';
import { Sidebar } from './Sidebar';
import { applyTheme } from './theme';

export function Workspace(props: {
  initialState: PublicState;
  auth: AuthState;
  onSignedOut: (auth: AuthState) => void;
}) {
  const [state, setState] = useState(props.initialState);
  const [auth, setAuthState] = useState(props.auth);
  const [screen, setScreen] = useState<ScreenId>('tasks');
  const [busy, setBusy] = useState<{ count: number; labels: string[] }>({ count: 0, labels: [] });
  const [memoStatus, setMemoStatus] = useState<SaverStatus>('idle');
  const [confirmation, setConfirmation] = useState<{ text: string; okLabel: string; answer: (ok: boolean) => void } | null>(null);
  const [chatOpen, setChatOpen] = useState(false);
  // Another writer's change shows within two seconds while the page is in view.
  const outside = useMemo(() => {
    const watch: OutsideWatch = createOutsideWatch<PublicState>({
      version: () => call('get_state_version'),
      state: () => call('get_state') as Promise<PublicState>,
      apply: setState,
      // after an undo from the notice, the state is read again at once
      tell: (notice) => tellOutsideChange(notice, () => void watch.look().catch(() => {})),
    });
    return watch;
  }, []);
  // The page's own changes of the state: an outside refresh never covers a newer one.
  const applyOwn = (next: PublicState | ((before: PublicState) => PublicState)) => {
    void outside.ownChange(Promise.resolve());
    setState(next);
  };
  const chat = useMemo(() => createChatSession(applyOwn), []);
  const conversations = useMemo(() => createConversations(chat), [chat]);
  const stateRef = useRef(state);
  stateRef.current = state;

  const memoSaver = useMemo(
    () =>
      createDebouncedSaver(
        async (text) => {
          applyOwn(await editByChanges('save_memo', [text]));
        },
        {
          delayMs: 600,
          onError: (reason) => notify('error', `备忘录保存失败：${errorMessage(reason)}`),
          onStatus: setMemoStatus,
        },
      ),
    [],
  );

  useEffect(() => {
    void chat.load();
    return () => chat.stop();
  }, [chat]);

  // Coming back from the model settings: the chat's header shows the model chosen there.
  useEffect(() => {
    if (chatOpen) void chat.setup.refresh();
  }, [screen]);

  useEffect(() => applyTheme(state.settings?.theme ?? 'classic'), [state.settings?.theme]);

  // A reminder or a notification asked for a task: show the list it is in.
  const taskWanted = useOpenTaskRequest();
  useEffect(() => {
    if (taskWanted) setScreen('tasks');
  }, [taskWanted]);

  // Nothing typed into the memo, nothing said in the chat is lost when the window goes away.
  useEffect(() => {
    const leave = () => {
      memoSaver.flushNow();
      chat.flushNow();
    };
    const hidden = () => {
      if (document.visibilityState === 'hidden') leave();
    };
    window.addEventListener('beforeunload', leave);
    window.addEventListener('pagehide', leave);
    document.addEventListener('visibilitychange', hidden);
    return () => {
      window.removeEventListener('beforeunload', leave);
      window.removeEventListener('pagehide', leave);
      document.removeEventListener('visibilitychange', hidden);
      leave();
      memoSaver.dispose();
    };
  }, [memoSaver, chat]);

  // A failure is shown under its topic (the call's name), so that the next
  // success of the same call takes it away.
  const run = async <T,>(task: () => Promise<T>, busyLabel?: string, topic?: string): Promise<T | undefined> => {
    setBusy((b) => ({ count: b.count + 1, labels: busyLabel ? [...b.labels, busyLabel] : b.labels }));
    try {
      return await task();
    } catch (reason) {
      notify('error', errorMessage(reason), { topic });
      return undefined;
    } finally {
      setBusy((b) => {
        const labels = [...b.labels];
        const at = busyLabel ? labels.indexOf(busyLabel) : -1;
        if (at >= 0) labels.splice(at, 1);
        return { count: b.count - 1, labels };
      });
    }
  };

  // The last answer of edit_changes and the state made from it: while the page
  // still holds that state, the next edit is answered by what changed since.
  const answered = useRef<{ version: number; state: PublicState } | null>(null);
  const editByChanges = async (name: ChangeAnsweredCall, args: unknown[]): Promise<PublicState> => {
    // A program without it answers each edit with the whole state.
    if (!offers('edit_changes')) return (await outside.ownChange(call(name, ...(args as CallArgs<typeof name>)))) as PublicState;
    const base = answered.current && answered.current.state === stateRef.current ? answered.current : null;
    const answer = await outside.ownChange(call('edit_changes', name, args, base ? base.version : null));
    // An answer older than one already taken (two edits on their way) is already in it.
    if (answered.current && answer.version < answered.current.version && answered.current.state === stateRef.current) {
      return stateRef.current;
    }
    let next: PublicState;
    if (answer.full || (base && stateRef.current === base.state)) {
      next = applyChanges(base?.state ?? stateRef.current, answer);
      answered.current = { version: answer.version, state: next };
    } else {
      // The page's state moved on meanwhile: read it whole, and the next edit answers it whole.
      next = (await call('get_state')) as PublicState;
      answered.current = null;
    }
    stateRef.current = next;
    return next;
  };

  const stateCall = <K extends StateCallName>(name: K, args: CallArgs<K>, busyLabel?: string) =>
    run(async () => {
      const next = answersChanges(name)
        ? await editByChanges(name, args as unknown[])
        : ((await outside.ownChange(call(name, ...args))) as PublicState);
      applyOwn(next);
      settle(name);
      return next;
    }, busyLabel, name);

  const focusField = (id: string) => setTimeout(() => document.getElementById(id)?.focus(), 0);

  const value: AppContextValue = {
    state,
    auth,
    setAuth: (next) => {
      setAuthState(next);
      if (!next.authenticated) {
        // Nothing of the signed-in notebook outlives it: no notice, no undo.
        clearNotices();
        taskHistory.clear();
        void Promise.all([memoSaver.flush(), chat.flush()]).then(() => props.onSignedOut(next));
      }
    },
    run,
    stateCall,
    memoSaver,
    memoStatus,
    applyState: applyOwn,
    navigate: setScreen,
    chat,
    openChat: () => {
      setChatOpen(true);
      focusField(CHAT_INPUT_ID);
    },
    confirm: (text, okLabel = '确定') =>
      new Promise((resolve) =>
        setConfirmation({
          text,
          okLabel,
          answer: (ok) => {
            setConfirmation(null);
            resolve(ok);
          },
        }),
      ),
  };

  useEffect(() => {
    const look = () => {
      if (document.visibilityState !== 'hidden') void outside.look().catch(() => {}); // the next look tries again
    };
    look();
    const timer = setInterval(look, 1500);
    return () => clearInterval(timer);
  }, [outside]);

  // The account name travels into the notebook at sign-in; keep it fresh.
  const refresh = () => stateCall('get_state', []);
  useEffect(() => {
    if (auth.user?.name && auth.user.name !== stateRef.current.user?.name) void refresh();
  }, [auth.user?.name]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (confirmation || document.querySelector('.modal')) return;
      const target = event.target as HTMLElement | null;
      const typing = !!target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
      const mod = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (event.key === 'Escape' && chat.store.get().running) {
        // stops the answer being written, even with the panel closed
        event.preventDefault();
        chat.stop();
      } else if (mod && key === 'j') {
        event.preventDefault();
        if (chatOpen && target?.id === CHAT_INPUT_ID) setChatOpen(false);
        else value.openChat();
      } else if ((mod && key === 'n') || (!typing && !mod && !event.altKey && key === 'n')) {
        event.preventDefault();
        setScreen('tasks');
        focusField('new-task-input');
      } else if ((mod && (key === 'f' || key === 'k')) || (!typing && key === '/')) {
        event.preventDefault();
        const searchable = screen === 'records' ? 'records' : 'tasks';
        setScreen(searchable);
        focusField('screen-search');
      } else if (mod && /^[1-9]$/.test(event.key)) {
        const next = screenForShortcut(event.key);
        if (next) {
          event.preventDefault();
          setScreen(next.id as ScreenId);
        }
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [screen, confirmation, chatOpen]);

  const busyLabel = busy.labels[busy.labels.length - 1];
  const Current = screenById(screen).component;
  const saved = state.last_saved ? `已保存 ${clockOf(state.last_saved) || state.last_saved}` : '';

  return (
    <AppContext.Provider value={value}>
      <div class={`app ${chatOpen ? 'chat-open' : ''}`} data-screen={screen}>
        <FocusWatcher />
        <Reminders />
        <FocusTitle />
        <TitleBar connected beforeClose={() => Promise.all([memoSaver.flush(), chat.flush()]).then(() => undefined)}>
          <FocusBadge where="titlebar" onOpen={() => setScreen('focus')} />
          <span class="titlebar-meta" data-testid="save-indicator">
            {busy.count > 0 ? '正在处理…' : memoStatus === 'pending' || memoStatus === 'saving' ? '备忘录保存中…' : saved}
          </span>
        </TitleBar>
        {busy.count > 0 && <div class="busy-bar" role="progressbar" aria-label="正在处理" />}
        <div class="body">
          <Sidebar screen={screen} />
          <main class="main" id="main">
            <Current />
          </main>
          {chatOpen && <ChatPanel session={chat} conversations={conversations} onClose={() => setChatOpen(false)} />}
        </div>
        {busyLabel && (
          <div class="busy-overlay" role="status" aria-busy="true" data-testid="busy-overlay">
            <div class="busy-card">
              <span class="spinner" />
              <span>{busyLabel}</span>
            </div>
          </div>
        )}
        {confirmation && (
          <ConfirmDialog text={confirmation.text} okLabel={confirmation.okLabel} onAnswer={confirmation.answer} />
        )}
      </div>
    </AppContext.Provider>
  );
}
