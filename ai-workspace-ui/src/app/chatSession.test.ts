// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TOOL_RESULT_PREFIX } from '../logic/chat';
import type { AgentAction, ChatPayload, PublicState, StreamPoll } from '../types';
import { createChatSession } from './chatSession';

const finished = (content: string, actions: AgentAction[] = [], policy = 'always'): StreamPoll =>
  ({ ok: true, chunks: [content], done: true, cancelled: false, error: '', actions, content, approval_policy: policy, provider: 'ollama', model: 'm' }) as StreamPoll;

const stateWith = (title: string) => ({ todos: [{ id: 't', title }] }) as unknown as PublicState;

/** A program whose n-th stream answers `answers[n]` in one poll. */
function program(answers: StreamPoll[], extra: Record<string, (...args: any[]) => unknown> = {}) {
  const requests: ChatPayload[] = [];
  const saved: unknown[][] = [];
  const calls: string[] = [];
  window.quillmoor = {
    api: {
      get_copilot_history: async () => [],
      get_agent_config: async () => ({ agent: { approval_policy: 'always' } }),
      start_copilot_stream: async (payload: ChatPayload) => {
        requests.push(payload);
        return { ok: true, job_id: `job-${requests.length}` };
      },
      poll_copilot_stream: async (id: string) => answers[Number(id.slice(4)) - 1],
      save_copilot_history: async (payload: { messages: unknown[] }) => {
        saved.push(payload.messages);
        return true;
      },
      cancel_copilot_stream: async (id: string) => {
        calls.push(`cancel ${id}`);
        return true;
      },
      ...extra,
    } as never,
  };
  return { requests, saved, calls };
}

afterEach(() => {
  delete window.quillmoor;
});

describe('chat session', () => {
  it('runs a trusted read-only tool, sends its output back and goes on answering', async () => {
    const { requests, saved } = program(
      [finished('我先看看工作区。', [{ type: 'list_workspace', path: '.' }], 'trusted'), finished('工作区里有 plan.md。')],
      { execute_agent_action: async () => ({ ok: true, state: stateWith('x'), tool_output: 'plan.md' }) },
    );
    const session = createChatSession(() => {});
    await session.load();
    await session.send('工作区里有什么？');

    expect(requests).toHaveLength(2);
    const toolMessage = requests[1].messages.at(-1)!;
    expect(toolMessage.role).toBe('user');
    expect(toolMessage.content.startsWith(TOOL_RESULT_PREFIX)).toBe(true);
    expect(toolMessage.content).toContain('plan.md');
    const entries = session.store.get().entries;
    expect(entries.map((e) => [e.role, e.hidden])).toEqual([
      ['user', false],
      ['assistant', false],
      ['user', true],
      ['assistant', false],
    ]);
    expect(entries[3].text).toBe('工作区里有 plan.md。');
    await session.flush();
    expect(saved.at(-1)).toHaveLength(4);
  });

  it('asks before a tool under the policy "always" and sends nothing when it is declined', async () => {
    const execute = vi.fn();
    const { requests } = program([finished('要看看吗？', [{ type: 'list_workspace', path: '.' }], 'always')], { execute_agent_action: execute });
    const session = createChatSession(() => {});
    await session.send('工作区里有什么？');
    const answer = session.store.get().entries[1];
    expect(answer.cards.map((c) => c.status)).toEqual(['proposed']);
    await session.decide(answer.id, answer.cards[0].id, false);
    expect(execute).not.toHaveBeenCalled();
    expect(requests).toHaveLength(1);
  });

  it('runs an approved change once, hands the new state over, and undoes it with its token', async () => {
    const states: PublicState[] = [];
    const execute = vi.fn(async () => ({ ok: true, state: stateWith('写周报'), undo_token: 'tok-1' }));
    const undo = vi.fn(async () => ({ ok: true, state: stateWith('') }));
    program([finished('好的。', [{ type: 'create_task', title: '写周报' }])], { execute_agent_action: execute, undo_agent_action: undo });
    const session = createChatSession((s) => states.push(s));
    await session.send('新建任务 写周报');
    const answer = session.store.get().entries[1];
    const cardId = answer.cards[0].id;

    await Promise.all([session.decide(answer.id, cardId, true), session.decide(answer.id, cardId, true)]);
    expect(execute).toHaveBeenCalledTimes(1);
    expect(execute).toHaveBeenCalledWith({ action: { type: 'create_task', title: '写周报' } });
    expect(session.store.get().entries[1].cards[0]).toMatchObject({ status: 'done', undoToken: 'tok-1' });

    await session.undo(answer.id, cardId);
    expect(undo).toHaveBeenCalledWith('tok-1');
    expect(session.store.get().entries[1].cards[0].status).toBe('undone');
    expect(states.map((s) => s.todos[0].title)).toEqual(['写周报', '']);
  });

  it('keeps a refused change proposed for another try, with the program message', async () => {
    program([finished('好的。', [{ type: 'complete_task', task_id: 'gone' }])], {
      execute_agent_action: async () => ({ ok: false, error: '任务不存在' }),
    });
    const session = createChatSession(() => {});
    await session.send('完成那个任务');
    const answer = session.store.get().entries[1];
    await session.decide(answer.id, answer.cards[0].id, true);
    expect(session.store.get().entries[1].cards[0]).toMatchObject({ status: 'failed', error: '任务不存在' });
  });

  it('shows a stop at once and tells the program to stop the job', async () => {
    let poll = 0;
    const { calls } = program([], {
      poll_copilot_stream: async (id: string) => {
        poll++;
        if (id === 'job-2') return finished('新的回答');
        return { ...finished(''), chunks: [`第${poll}段`], done: false, content: '' };
      },
    });
    const session = createChatSession(() => {});
    const sending = session.send('慢慢说');
    await vi.waitFor(() => expect(session.store.get().entries[1]?.text).toContain('第1段'));
    session.stop();
    expect(session.store.get().running).toBe(false);
    expect(session.store.get().entries[1].phase).toBe('stopped');
    await sending;
    expect(calls).toEqual(['cancel job-1']);
    await session.send('下一个问题');
    expect(session.store.get().entries.map((e) => e.phase)).toEqual([undefined, 'stopped', undefined, undefined]);
    expect(session.store.get().entries[3].text).toBe('新的回答');
  });

  it('shows why an answer failed', async () => {
    program([{ ...finished(''), chunks: [], error: '模型服务响应超时，请稍后重试' }]);
    const session = createChatSession(() => {});
    await session.send('你好');
    expect(session.store.get().entries[1]).toMatchObject({ phase: 'failed', error: '模型服务响应超时，请稍后重试' });
  });
});

describe('answers written again', () => {
  const asked = (requests: ChatPayload[]) => requests.map((r) => r.messages.map((m) => m.content));

  it('writes an answer again without the old one, which stays as version 1', async () => {
    const { requests } = program([finished('第一版'), finished('第二版')]);
    const session = createChatSession(() => {});
    await session.send('写一句口号');
    const first = session.store.get().entries[1];
    await session.regenerate(first.id);
    expect(asked(requests)).toEqual([['写一句口号'], ['写一句口号']]);
    const answer = session.store.get().entries[1];
    expect([answer.text, answer.versions?.at, answer.versions?.tails.length]).toEqual(['第二版', 1, 2]);
    session.flip(answer.id, 0);
    expect(session.store.get().entries.map((e) => e.text)).toEqual(['写一句口号', '第一版']);
  });

  it('sends an edited question in place of the later conversation, which stays as version 1', async () => {
    const { requests } = program([finished('A1'), finished('A2'), finished('B2')]);
    const session = createChatSession(() => {});
    await session.send('问题一');
    await session.send('问题二');
    const second = session.store.get().entries[2];
    await session.edit(second.id, '问题二（改）');
    expect(asked(requests)[2]).toEqual(['问题一', 'A1', '问题二（改）']);
    expect(session.store.get().entries.map((e) => e.text)).toEqual(['问题一', 'A1', '问题二（改）', 'B2']);
    session.flip(session.store.get().entries[2].id, 0);
    expect(session.store.get().entries.map((e) => e.text)).toEqual(['问题一', 'A1', '问题二', 'A2']);
  });

  it('asks again in place of a failed answer', async () => {
    const { requests } = program([{ ...finished(''), chunks: [], error: '模型服务响应超时' }, finished('这次好了')]);
    const session = createChatSession(() => {});
    await session.send('你好');
    const failed = session.store.get().entries[1];
    await session.retry(failed.id);
    expect(asked(requests)).toEqual([['你好'], ['你好']]);
    expect(session.store.get().entries.map((e) => [e.text, e.phase])).toEqual([
      ['你好', undefined],
      ['这次好了', undefined],
    ]);
  });
});

describe('a provider that cannot answer', () => {
  const notReady = {
    ok: true,
    ready: false,
    provider: 'openai',
    model: 'gpt-4.1-mini',
    base_url: 'https://api.openai.com/v1',
    reason: 'no_key',
    ollama: { reachable: true, base_url: 'http://127.0.0.1:11434', models: ['fake-model'] },
  };

  it('offers the installed Ollama models before asking, then sends the question with the one chosen', async () => {
    let setup: Record<string, unknown> = notReady;
    const configs: unknown[] = [];
    const { requests } = program([finished('你好！')], {
      check_assistant_setup: async () => setup,
      update_agent_config: async (payload: unknown) => {
        configs.push(payload);
        setup = { ...notReady, ready: true, reason: null, provider: 'ollama', model: 'fake-model', base_url: 'http://127.0.0.1:11434' };
        return {};
      },
    });
    const session = createChatSession(() => {});
    await session.send('你好');
    expect(requests).toHaveLength(0);
    const card = session.store.get().entries[1];
    expect(card).toMatchObject({ phase: 'failed', setup: { reason: 'no_key' } });

    expect(await session.setup.choose('ollama', card.setup!.ollama.base_url, 'fake-model')).toBe(true);
    await session.retry(card.id);
    expect(configs).toEqual([{ model: { provider: 'ollama', base_url: 'http://127.0.0.1:11434', model: 'fake-model' } }]);
    expect(requests.map((r) => r.messages.map((m) => m.content))).toEqual([['你好']]);
    expect(session.store.get().entries.map((e) => [e.text, e.phase])).toEqual([
      ['你好', undefined],
      ['你好！', undefined],
    ]);
  });

  it.each([
    ["无法连接模型服务：Failed to connect to 127.0.0.1 port 11434 after 0 ms: Couldn't connect to server", true],
    ['模型服务响应超时', false],
  ])('checks the setup again after "%s": card shown %s', async (error, card) => {
    let checks = 0;
    program([{ ...finished(''), chunks: [], error }], {
      check_assistant_setup: async () => {
        checks++;
        return checks === 1
          ? { ...notReady, ready: true, reason: null, provider: 'ollama', model: 'fake-model' }
          : { ...notReady, ready: false, reason: 'unreachable', provider: 'ollama', ollama: { ...notReady.ollama, reachable: false, models: [] } };
      },
    });
    const session = createChatSession(() => {});
    await session.send('你好');
    const answer = session.store.get().entries[1];
    expect(answer.phase).toBe('failed');
    expect(answer.error).toBe(error);
    expect(answer.setup?.reason).toBe(card ? 'unreachable' : undefined);
    expect(checks).toBe(card ? 2 : 1);
  });
});
