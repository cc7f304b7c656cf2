// The conversation with 小Quillmoor: restored from the program's history,
// streamed turn by turn, stopped on request, and the proposed actions run or
// declined by the user. It lives outside the panel, so closing the panel
// neither loses the conversation nor stops an answer.
import { call, callEnvelope, errorMessage } from '../bridge';
import {
  PICTURE_ONLY_QUESTION,
  cardStep,
  cardsFor,
  entryFromHistory,
  historyOf,
  isReadOnlyTool,
  newId,
  requestOf,
  runsWithoutAsking,
  toolRoundMessage,
  type ActionCard,
  type CardEvent,
  type ChatEntry,
} from '../logic/chat';
import { notify } from '../logic/notices';
import { createStore } from '../logic/store';
import { nowText } from '../logic/time';
import { pollStream } from '../stream';
import type { ApprovalPolicy, ChatAttachment, PublicState } from '../types';

export interface ChatState {
  entries: ChatEntry[];
  loaded: boolean;
  loadError: string;
  /** An answer is being written. */
  running: boolean;
  policy: ApprovalPolicy;
}

/** Tool rounds that run one after another without the user asking. */
const MAX_AUTOMATIC_ROUNDS = 3;

export interface ChatSession {
  store: ReturnType<typeof createStore<ChatState>>;
  load(): Promise<void>;
  send(text: string, pictures?: ChatAttachment[]): Promise<void>;
  stop(): void;
  clear(): Promise<void>;
  decide(entryId: string, cardId: string, approve: boolean): Promise<void>;
  undo(entryId: string, cardId: string): Promise<void>;
}

/**
 * `applyState` takes the notebook state an action answers with, so every
 * screen shows the change at once.
 */
export function createChatSession(applyState: (state: PublicState) => void): ChatSession {
  const store = createStore<ChatState>({ entries: [], loaded: false, loadError: '', running: false, policy: 'always' });
  let controller: AbortController | null = null;
  let automaticRounds = 0;

  const patch = (next: Partial<ChatState>) => store.set((s) => ({ ...s, ...next }));
  const patchEntry = (id: string, change: (entry: ChatEntry) => ChatEntry) =>
    store.set((s) => ({ ...s, entries: s.entries.map((e) => (e.id === id ? change(e) : e)) }));
  const entry = (id: string) => store.get().entries.find((e) => e.id === id);
  const stepCard = (entryId: string, cardId: string, event: CardEvent): ActionCard | undefined => {
    let stepped: ActionCard | undefined;
    patchEntry(entryId, (e) => ({
      ...e,
      cards: e.cards.map((c) => {
        if (c.id !== cardId) return c;
        const next = cardStep(c, event);
        if (next !== c) stepped = next;
        return next;
      }),
    }));
    return stepped;
  };

  const save = async () => {
    try {
      await call('save_copilot_history', { messages: historyOf(store.get().entries) });
    } catch (reason) {
      notify('error', `对话记录保存失败：${errorMessage(reason)}`);
    }
  };

  const append = (entry: ChatEntry) => store.set((s) => ({ ...s, entries: [...s.entries, entry] }));

  async function turn() {
    const messages = requestOf(store.get().entries);
    const answer: ChatEntry = {
      id: newId('answer'),
      role: 'assistant',
      text: '',
      createdAt: nowText(),
      hidden: false,
      attachments: [],
      phase: 'streaming',
      cards: [],
    };
    append(answer);
    const own = new AbortController();
    controller = own;
    patch({ running: true });
    try {
      const started = await callEnvelope('start_copilot_stream', { messages });
      for await (const poll of pollStream(started.job_id, own.signal)) {
        if (poll.chunks.length) patchEntry(answer.id, (e) => ({ ...e, text: e.text + poll.chunks.join('') }));
        if (!poll.done) continue;
        if (poll.cancelled) patchEntry(answer.id, (e) => ({ ...e, phase: 'stopped' }));
        else if (poll.error) patchEntry(answer.id, (e) => ({ ...e, phase: 'failed', error: poll.error }));
        else {
          patch({ policy: poll.approval_policy });
          patchEntry(answer.id, (e) => ({
            ...e,
            phase: undefined,
            // the final text is the program's: it may differ from the pieces shown
            text: poll.content,
            policy: poll.approval_policy,
            cards: cardsFor(poll.actions, poll.approval_policy),
          }));
        }
      }
    } catch (reason) {
      if (!own.signal.aborted) patchEntry(answer.id, (e) => ({ ...e, phase: 'failed', error: errorMessage(reason) }));
    } finally {
      if (controller === own) {
        controller = null;
        patch({ running: false });
      }
    }
    await save();
    await runTrustedTools(answer.id);
  }

  async function runTrustedTools(entryId: string) {
    const current = entry(entryId);
    if (!current || automaticRounds >= MAX_AUTOMATIC_ROUNDS) return;
    const automatic = current.cards.filter((c) => runsWithoutAsking(c, current.policy));
    if (!automatic.length) return;
    automaticRounds++;
    for (const card of automatic) await execute(entryId, card.id);
  }

  async function execute(entryId: string, cardId: string) {
    const card = stepCard(entryId, cardId, { kind: 'approve' });
    if (!card) return;
    try {
      const result = await callEnvelope('execute_agent_action', { action: card.action });
      if (result.state) applyState(result.state);
      stepCard(entryId, cardId, { kind: 'succeeded', undoToken: result.undo_token, output: result.tool_output });
    } catch (reason) {
      stepCard(entryId, cardId, { kind: 'failed', error: errorMessage(reason) });
    }
    if (isReadOnlyTool(card.action)) await continueAfterTools(entryId);
  }

  /** Once every tool of an answer has run or been declined, their outputs go back and the answer goes on. */
  async function continueAfterTools(entryId: string) {
    const current = entry(entryId);
    if (!current || store.get().running) return;
    const message = toolRoundMessage(current);
    if (!message) return;
    patchEntry(entryId, (e) => ({ ...e, toolRoundSent: true }));
    append({
      id: newId('tool'),
      role: 'user',
      text: message,
      createdAt: nowText(),
      hidden: true,
      attachments: [],
      cards: [],
    });
    await turn();
  }

  return {
    store,

    async load() {
      try {
        const history = await call('get_copilot_history');
        const entries = (Array.isArray(history) ? history : []).map(entryFromHistory);
        patch({ entries, loaded: true, loadError: '' });
      } catch (reason) {
        patch({ loaded: true, loadError: errorMessage(reason) });
      }
      try {
        const config = await call('get_agent_config');
        patch({ policy: config.agent.approval_policy });
      } catch {
        // the policy arrives with every answer as well
      }
    },

    async send(text, pictures = []) {
      const question = text.trim() || (pictures.length ? PICTURE_ONLY_QUESTION : '');
      if (!question || store.get().running) return;
      automaticRounds = 0;
      append({
        id: newId('question'),
        role: 'user',
        text: question,
        createdAt: nowText(),
        hidden: false,
        attachments: pictures,
        cards: [],
      });
      await turn();
    },

    stop() {
      const running = controller;
      if (!running) return;
      controller = null;
      running.abort();
      // shown at once; the program ends the job on its own time
      store.set((s) => ({
        ...s,
        running: false,
        entries: s.entries.map((e) => (e.phase === 'streaming' ? { ...e, phase: 'stopped' } : e)),
      }));
    },

    async clear() {
      this.stop();
      try {
        await call('clear_copilot_history');
        patch({ entries: [] });
      } catch (reason) {
        notify('error', errorMessage(reason));
      }
    },

    async decide(entryId, cardId, approve) {
      if (approve) {
        await execute(entryId, cardId);
        return;
      }
      const card = stepCard(entryId, cardId, { kind: 'decline' });
      if (card && isReadOnlyTool(card.action)) await continueAfterTools(entryId);
    },

    async undo(entryId, cardId) {
      const card = stepCard(entryId, cardId, { kind: 'undo' });
      if (!card?.undoToken) return;
      try {
        const result = await callEnvelope('undo_agent_action', card.undoToken);
        applyState(result.state);
        stepCard(entryId, cardId, { kind: 'undone' });
      } catch (reason) {
        stepCard(entryId, cardId, { kind: 'failed', error: errorMessage(reason) });
      }
    },
  };
}
