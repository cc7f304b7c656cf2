// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeConversationCalls } from '../dev/fakeConversations';
import { clearNotices, subscribe, type Notice } from '../logic/notices';
import type { Conversation, SavedMessage } from '../types';
import { createChatSession } from './chatSession';
import { createConversations } from './conversations';

const said = (id: string, role: 'user' | 'assistant', text: string): SavedMessage => ({ id, role, text, createdAt: '2026-08-01 09:00:00', hidden: false, attachments: [] });

/** The stand-in program, every call counted; its streams answer at once. */
function program() {
  const fake = fakeConversationCalls();
  const calls: string[] = [];
  const api: Record<string, (...args: any[]) => unknown> = {
    ...fake,
    get_agent_config: () => ({ agent: { approval_policy: 'always' } }),
    start_copilot_stream: () => ({ ok: true, job_id: 'job' }),
    poll_copilot_stream: () => ({ ok: true, chunks: ['你好！'], done: true, cancelled: false, error: '', actions: [], content: '你好！', approval_policy: 'always', provider: 'ollama', model: 'qwen3:8b' }),
  };
  window.quillmoor = {
    api: Object.fromEntries(
      Object.entries(api).map(([name, fn]) => [
        name,
        async (...args: unknown[]) => {
          calls.push(name);
          return fn(...args);
        },
      ]),
    ),
  };
  const stored = async (id: string) => ((await fake.get_conversation(id)) as { conversation: Conversation }).conversation;
  return { fake, calls, stored };
}

/** Two conversations made beforehand, the second (newer) one current. */
async function twoConversations() {
  const p = program();
  const first = (await p.fake.create_conversation()) as { conversation: Conversation };
  await p.fake.save_conversation({ id: first.conversation.id, messages: [said('q1', 'user', '季度汇报'), said('a1', 'assistant', '好的')] });
  const second = (await p.fake.create_conversation()) as { conversation: Conversation };
  await p.fake.save_conversation({ id: second.conversation.id, messages: [said('q2', 'user', '周报'), said('a2', 'assistant', '写好了')] });
  const session = createChatSession(() => {}, { saveDelayMs: 10_000 });
  const conversations = createConversations(session);
  await session.load();
  await conversations.refresh();
  return { ...p, session, conversations, first: first.conversation.id, second: second.conversation.id };
}

const texts = (session: ReturnType<typeof createChatSession>) => session.store.get().entries.map((e) => e.text);

afterEach(() => {
  delete window.quillmoor;
  clearNotices();
});

describe('conversations', () => {
  it('opens one with its own history, newest first in the list', async () => {
    const { session, conversations, first, second } = await twoConversations();
    expect(session.store.get().conversationId).toBe(second);
    expect(conversations.store.get().items.map((c) => c.title)).toEqual(['周报', '季度汇报']);
    await conversations.open(first);
    expect(texts(session)).toEqual(['季度汇报', '好的']);
    expect(session.store.get().title).toBe('季度汇报');
  });

  it('saves the change waiting for the conversation left before showing the next one', async () => {
    const { session, conversations, first, second, stored } = await twoConversations();
    await session.send('再加一条');
    await conversations.open(first);
    expect((await stored(second)).messages.map((m) => m.text)).toEqual(['周报', '写好了', '再加一条', '你好！']);
    expect(texts(session)).toEqual(['季度汇报', '好的']);
    // the conversation changed last comes first
    expect(conversations.store.get().items.map((c) => c.id)).toEqual([second, first]);
  });

  it('takes no question while another conversation is on its way', async () => {
    const { session, conversations, second, stored } = await twoConversations();
    const creating = conversations.create();
    await session.send('发得太快');
    await creating;
    expect(texts(session)).toEqual([]);
    expect((await stored(second)).messages.map((m) => m.text)).toEqual(['周报', '写好了']);
  });

  it('names a new conversation after its first question', async () => {
    const { session, conversations } = await twoConversations();
    await conversations.create();
    expect(texts(session)).toEqual([]);
    await session.send('帮我列一下本周任务');
    await session.flush();
    await vi.waitFor(() => expect(conversations.store.get().items[0].title).toBe('帮我列一下本周任务'));
    expect(session.store.get().title).toBe('帮我列一下本周任务');
  });

  it('refuses an empty title without asking the program, and shows a new one in the list and the header', async () => {
    const { session, conversations, calls, second } = await twoConversations();
    let shown: Notice[] = [];
    const stop = subscribe((n) => (shown = n));
    expect(await conversations.rename(second, '   ')).toBe(false);
    expect(calls).not.toContain('rename_conversation');
    expect(shown.at(-1)?.text).toBe('对话标题不能为空');
    stop();
    expect(await conversations.rename(second, '  本周 周报 ')).toBe(true);
    expect(conversations.store.get().items.map((c) => c.title)).toContain('本周 周报');
    expect(session.store.get().title).toBe('本周 周报');
  });

  it('keeps the chat when another conversation is deleted, and opens the newest other when the one shown is', async () => {
    const { session, conversations, first, second } = await twoConversations();
    await conversations.remove(first);
    expect(session.store.get().conversationId).toBe(second);
    expect(texts(session)).toEqual(['周报', '写好了']);
    expect(conversations.store.get().items.map((c) => c.id)).toEqual([second]);

    await conversations.create();
    await session.send('新的问题');
    const third = session.store.get().conversationId;
    await conversations.remove(third);
    expect(session.store.get().conversationId).toBe(second);
    expect(texts(session)).toEqual(['周报', '写好了']);

    await conversations.remove(second);
    expect(conversations.store.get().items.map((c) => c.title)).toEqual(['新对话']);
    expect(texts(session)).toEqual([]);
  });
});
