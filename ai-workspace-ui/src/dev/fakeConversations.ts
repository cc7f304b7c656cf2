// The conversations and the assistant setup of the stand-in program, with
// the program's rules: newest first, a title search in any case, an empty
// title refused, deleting the current one opens the newest other (or a new
// empty one), and a new conversation named after its first question. Every
// change moves its clock on by a second, so that the order is certain.
import { nowText } from '../logic/time';
import type { AssistantSetup, Conversation, ProviderModels } from '../types';

type Calls = Record<string, (...args: any[]) => unknown>;

export interface FakeConversationOptions {
  /** The plain history the first conversation is made from. */
  history?: Conversation['messages'];
  setup?: Partial<AssistantSetup>;
  models?: Partial<ProviderModels>;
}

export function fakeConversationCalls(options: FakeConversationOptions = {}): Calls {
  let tick = Date.UTC(2026, 7, 1, 1, 0, 0);
  const stamp = () => nowText(new Date((tick += 1000)));
  const conversations: Conversation[] = [];
  let current = '';
  let made = 0;

  const make = (messages: Conversation['messages'] = []): Conversation => {
    const at = stamp();
    const conversation = { id: `c${++made}`, title: '新对话', created_at: at, updated_at: at, messages };
    conversations.push(conversation);
    current = conversation.id;
    return conversation;
  };
  const find = (id: string) => conversations.find((c) => c.id === id) ?? fail('对话不存在');
  const fail = (error: string): never => {
    throw new Refused(error);
  };
  const items = (query = '') =>
    [...conversations]
      .sort((a, b) => b.updated_at.localeCompare(a.updated_at))
      .filter((c) => c.title.toLowerCase().includes(query.trim().toLowerCase()))
      .map(({ messages, ...rest }) => ({ ...rest, message_count: messages.filter((m) => !m.hidden).length }));
  const copy = <T,>(value: T): T => JSON.parse(JSON.stringify(value));
  const refusing = (fn: (...args: any[]) => unknown) => (...args: any[]) => {
    try {
      return fn(...args);
    } catch (reason) {
      if (reason instanceof Refused) return { ok: false, error: reason.message };
      throw reason;
    }
  };

  const setup: AssistantSetup = {
    ok: true,
    ready: true,
    provider: 'ollama',
    model: 'qwen3:8b',
    base_url: 'http://127.0.0.1:11434',
    reason: null,
    ollama: { reachable: true, base_url: 'http://127.0.0.1:11434', models: ['qwen3:8b', 'llama3.2:3b'] },
    ...options.setup,
  };

  const calls: Calls = {
    check_assistant_setup: () => copy(setup),
    list_provider_models: () => ({
      ok: true,
      provider: setup.provider,
      model: setup.model,
      models: setup.ollama.models,
      recent: [setup.model],
      ...options.models,
    }),
    list_conversations: (query?: string) => ({ ok: true, current, items: items(query) }),
    get_conversation: refusing((id?: string) => {
      if (!conversations.length) make(copy(options.history ?? []));
      return { ok: true, conversation: copy(find(id ?? current)) };
    }),
    create_conversation: () => ({ ok: true, current, conversation: copy(make()) }),
    open_conversation: refusing((id: string) => {
      current = find(id).id;
      return { ok: true, current, conversation: copy(find(id)) };
    }),
    rename_conversation: refusing((id: string, title: string) => {
      if (!String(title ?? '').trim()) fail('对话标题不能为空');
      find(id).title = title.trim();
      return { ok: true, current, items: items() };
    }),
    delete_conversation: refusing((id: string) => {
      find(id);
      conversations.splice(conversations.findIndex((c) => c.id === id), 1);
      if (id === current) {
        const newest = items()[0];
        if (newest) current = newest.id;
        else make();
      }
      return { ok: true, current, items: items(), conversation: copy(find(current)) };
    }),
    save_conversation: refusing((payload: { id: string; title?: string; messages: Conversation['messages'] }) => {
      const conversation = find(payload.id);
      conversation.messages = copy(payload.messages);
      if (payload.title?.trim()) conversation.title = payload.title.trim();
      const first = payload.messages.find((m) => m.role === 'user' && !m.hidden);
      if (conversation.title === '新对话' && first) conversation.title = first.text.slice(0, 30);
      conversation.updated_at = stamp();
      return { ok: true, updated_at: conversation.updated_at, title: conversation.title };
    }),
    export_conversation: refusing((id: string) => ({ ok: true, filename: `/home/me/${find(id).title}.md` })),
  };
  return calls;
}

class Refused extends Error {}
