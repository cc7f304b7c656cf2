// What every screen needs: the notebook state, the account, and the two ways
// of running a bridge call (with the failure shown, with a busy state).
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { CallArgs, StateCallName } from '../calls';
import type { SaverStatus } from '../logic/debouncedSaver';
import type { ChatSession } from './chatSession';
import type { ScreenId } from './screens';
import type { AuthState, PublicState } from '../types';
import type { DebouncedSaver } from '../logic/debouncedSaver';

export interface AppContextValue {
  state: PublicState;
  auth: AuthState;
  setAuth(auth: AuthState): void;
  /**
   * Runs `task`; a failure is shown to the user and gives undefined. With a
   * label, the page shows it as a busy state until the task has settled.
   */
  run<T>(task: () => Promise<T>, busyLabel?: string): Promise<T | undefined>;
  /** A call that answers with the whole notebook state, which replaces ours. */
  stateCall<K extends StateCallName>(name: K, args: CallArgs<K>, busyLabel?: string): Promise<PublicState | undefined>;
  memoSaver: DebouncedSaver;
  memoStatus: SaverStatus;
  /** Takes a notebook state that a call answered outside `stateCall`. */
  applyState(next: PublicState): void;
  navigate(screen: ScreenId): void;
  /** Opens the chat with 小Quillmoor and puts the cursor in its input. */
  openChat(): void;
  /** The conversation with 小Quillmoor, for a screen that asks on the user's behalf. */
  chat: ChatSession;
  confirm(text: string, okLabel?: string): Promise<boolean>;
}

export type { ScreenId };

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('AppContext missing');
  return value;
}
