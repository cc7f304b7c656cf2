// Keeps the conversation shown saved: every change of its entries goes to the
// program a short while later, as the rich record of the conversation (or, to
// a program that keeps only one history, as that plain history).
import { call, callEnvelope, errorMessage, offers } from '../bridge';
import { historyOf, type ChatEntry } from '../logic/chat';
import { recordOf } from '../logic/conversations';
import { createDebouncedSaver } from '../logic/debouncedSaver';
import { notify } from '../logic/notices';
import type { Store } from '../logic/store';
import type { ConversationSaved } from '../types';

export const SAVE_DELAY_MS = 500;

export type SavedListener = (id: string, saved: ConversationSaved) => void;

/** What the saving watches of the chat. */
interface Watched {
  conversationId: string;
  title: string;
  entries: ChatEntry[];
  loaded: boolean;
}

export interface ChatSaving {
  /** Entries as the program holds them already: nothing to save. */
  stored(entries: ChatEntry[]): ChatEntry[];
  /** Saves the conversation without messages, at once. */
  empty(id: string): Promise<void>;
  flush(): Promise<void>;
  flushNow(): void;
  onSaved(listener: SavedListener): () => void;
}

export function keepSaved<S extends Watched>(store: Store<S>, delayMs = SAVE_DELAY_MS): ChatSaving {
  const listeners = new Set<SavedListener>();
  const saver = createDebouncedSaver(
    async ({ id, entries }: { id: string; entries: ChatEntry[] }) => {
      if (!id || !offers('save_conversation')) {
        await call('save_copilot_history', { messages: historyOf(entries) });
        return;
      }
      const saved = await callEnvelope('save_conversation', { id, messages: recordOf(entries) });
      // the program names a new conversation after its first question
      if (saved.title && store.get().conversationId === id) store.set((s) => ({ ...s, title: saved.title }));
      for (const listener of [...listeners]) listener(id, saved);
    },
    { delayMs, onError: (reason) => notify('error', `对话记录保存失败：${errorMessage(reason)}`) },
  );

  /** The entries as loaded or last handed to the saver. */
  let handed: ChatEntry[] = [];
  store.subscribe((s) => {
    if (!s.loaded || s.entries === handed) return;
    handed = s.entries;
    saver.update({ id: s.conversationId, entries: s.entries });
  });

  return {
    stored: (entries) => (handed = entries),
    async empty(id) {
      saver.update({ id, entries: [] });
      await saver.flush();
    },
    flush: () => saver.flush(),
    flushNow: () => saver.flushNow(),
    onSaved(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}
