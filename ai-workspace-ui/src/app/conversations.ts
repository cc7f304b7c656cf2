// The list of conversations beside the chat: made, opened, renamed, deleted
// and exported through the program, which keeps them and says which one is
// current. The chat session shows the current one and saves it.
import { callEnvelope, errorMessage, offers } from '../bridge';
import { newestFirst, titleFrom } from '../logic/conversations';
import { notify } from '../logic/notices';
import { createStore, type Store } from '../logic/store';
import type { Conversation, ConversationSummary } from '../types';
import type { ChatSession } from './chatSession';

export interface ConversationsState {
  /** The program keeps several conversations (older programs keep one history). */
  supported: boolean;
  items: ConversationSummary[];
  query: string;
}

export interface Conversations {
  store: Store<ConversationsState>;
  refresh(): Promise<void>;
  create(): Promise<void>;
  open(id: string): Promise<void>;
  /** False when the title was refused (the reason is shown). */
  rename(id: string, title: string): Promise<boolean>;
  remove(id: string): Promise<void>;
  exportOne(id: string): Promise<void>;
  search(query: string): void;
}

export function createConversations(session: ChatSession): Conversations {
  const store = createStore<ConversationsState>({ supported: offers('list_conversations'), items: [], query: '' });
  const adopt = (items: ConversationSummary[]) => store.set((s) => ({ ...s, supported: true, items: newestFirst(items) }));
  const shown = () => session.store.get().conversationId;

  /** Runs one change of the list; a refusal is shown and changes nothing. */
  const attempt = async <T,>(task: () => Promise<T>): Promise<T | undefined> => {
    try {
      return await task();
    } catch (reason) {
      notify('error', errorMessage(reason));
      return undefined;
    }
  };

  /** Shows the conversation the program answers with, the one shown put away first. */
  const switchTo = async (fetch: () => Promise<{ conversation: Conversation }>) => {
    await session.leave();
    const opened = await attempt(fetch);
    if (opened) session.show(opened.conversation);
    else session.stay();
    return !!opened;
  };

  const refresh = async () => {
    if (!offers('list_conversations')) {
      store.set((s) => ({ ...s, supported: false }));
      return;
    }
    const list = await attempt(() => callEnvelope('list_conversations'));
    if (list) adopt(list.items);
  };

  // A save changes the time, and the first question names a new conversation.
  session.onSaved(() => void refresh());

  return {
    store,
    refresh,

    async create() {
      if (await switchTo(() => callEnvelope('create_conversation'))) await refresh();
    },

    async open(id) {
      if (id !== shown()) await switchTo(() => callEnvelope('open_conversation', id));
    },

    async rename(id, input) {
      const { title, error } = titleFrom(input);
      if (error !== undefined) {
        notify('error', error);
        return false;
      }
      const list = await attempt(() => callEnvelope('rename_conversation', id, title));
      if (!list) return false;
      adopt(list.items);
      if (id === shown()) session.store.set((s) => ({ ...s, title }));
      return true;
    },

    async remove(id) {
      if (id !== shown()) {
        const answer = await attempt(() => callEnvelope('delete_conversation', id));
        if (answer) adopt(answer.items);
        return;
      }
      // deleting the one shown opens the one the program made current
      let items: ConversationSummary[] | null = null;
      await switchTo(async () => {
        const answer = await callEnvelope('delete_conversation', id);
        items = answer.items;
        return answer;
      });
      if (items) adopt(items);
    },

    async exportOne(id) {
      if (id === shown()) await session.flush();
      const result = await attempt(() => callEnvelope('export_conversation', id));
      if (result?.ok && result.filename) notify('success', `对话已导出到 ${result.filename}`);
    },

    search(query) {
      store.set((s) => ({ ...s, query }));
    },
  };
}
