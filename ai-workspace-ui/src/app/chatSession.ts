// The conversation with 小Quillmoor: restored from the program, streamed turn
// by turn, stopped on request, written again or edited into a new version,
// and the proposed actions run or declined by the user. Every change is saved
// a short while later (chatSaving.ts). It lives outside the panel, so closing
// the panel neither loses the conversation nor stops an answer.
import { call, callEnvelope, errorMessage, offers } from '../bridge';
import { needsSetup, setupProblem } from '../logic/assistantSetup';
import {
  PICTURE_ONLY_QUESTION,
  cardStep,
  cardsFor,
  isReadOnlyTool,
  newId,
  requestOf,
  runsWithoutAsking,
  toolRoundMessage,
  type ActionCard,
  type CardEvent,
  type ChatEntry,
  type ChatPicture,
} from '../logic/chat';
import { explainFailure, setupMayExplain } from '../logic/chatErrors';
import { entriesOf } from '../logic/conversations';
import { notify } from '../logic/notices';
import { createStore } from '../logic/store';
import { nowText } from '../logic/time';
import { branch, flip } from '../logic/versions';
import { pollStream } from '../stream';
import type { ApprovalPolicy, ChatRequestMessage, Conversation, PublicState } from '../types';
import { createAssistantSetup, type AssistantSetupStore } from './assistantSetup';
import { keepSaved, type SavedListener } from './chatSaving';

export interface ChatState {
  /** The conversation shown; empty with a program that keeps only one history. */
  conversationId: string;
  title: string;
  entries: ChatEntry[];
  loaded: boolean;
  loadError: string;
  /** An answer is being written. */
  running: boolean;
  /** Another conversation is on its way: nothing is sent meanwhile. */
  switching: boolean;
  policy: ApprovalPolicy;
}

/** Tool rounds that run one after another without the user asking. */
const MAX_AUTOMATIC_ROUNDS = 3;

export interface ChatSession {
  store: ReturnType<typeof createStore<ChatState>>;
  setup: AssistantSetupStore;
  load(): Promise<void>;
  /**
   * Puts the conversation shown away before another one comes: its answer
   * stopped, its last change saved, and no question taken until `show` (or
   * `stay`, when none came).
   */
  leave(): Promise<void>;
  stay(): void;
  /** Shows another conversation (the program has made it current). */
  show(conversation: Conversation): void;
  send(text: string, pictures?: ChatPicture[]): Promise<void>;
  /** Writes the answer again; the old one stays as an earlier version. */
  regenerate(entryId: string): Promise<void>;
  /** Sends the question again in new words; what followed stays as an earlier version. */
  edit(entryId: string, text: string): Promise<void>;
  /** Asks again after a failed answer. */
  retry(entryId: string): Promise<void>;
  /** Shows another version (counted from 0) of the versions held by the entry. */
  flip(entryId: string, to: number): void;
  stop(): void;
  clear(): Promise<void>;
  decide(entryId: string, cardId: string, approve: boolean): Promise<void>;
  undo(entryId: string, cardId: string): Promise<void>;
  /** Saves what waits; resolves once it is saved. */
  flush(): Promise<void>;
  /** For a page that is going away: sends what waits at once. */
  flushNow(): void;
  /** Hears of every stored save; the returned function stops listening. */
  onSaved(listener: SavedListener): () => void;
}

/**
 * `applyState` takes the notebook state an action answers with, so every
 * screen shows the change at once.
 */
export function createChatSession(
  applyState: (state: PublicState) => void,
  options: { setup?: AssistantSetupStore; saveDelayMs?: number } = {},
): ChatSession {
  const store = createStore<ChatState>({
    conversationId: '',
    title: '',
    entries: [],
    loaded: false,
    loadError: '',
    running: false,
    switching: false,
    policy: 'always',
  });
  const setup = options.setup ?? createAssistantSetup();
  const saving = keepSaved(store, options.saveDelayMs);
  let controller: AbortController | null = null;
  let automaticRounds = 0;

  const patch = (next: Partial<ChatState>) => store.set((s) => ({ ...s, ...next }));
  const patchEntry = (id: string, change: (entry: ChatEntry) => ChatEntry) =>
    store.set((s) => ({ ...s, entries: s.entries.map((e) => (e.id === id ? change(e) : e)) }));
  const entry = (id: string) => store.get().entries.find((e) => e.id === id);
  const indexOf = (id: string) => store.get().entries.findIndex((e) => e.id === id);
  const setEntries = (change: (entries: ChatEntry[]) => ChatEntry[]) => store.set((s) => ({ ...s, entries: change(s.entries) }));
  const append = (added: ChatEntry) => setEntries((entries) => [...entries, added]);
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

  const freshAnswer = (): ChatEntry => ({
    id: newId('answer'),
    role: 'assistant',
    text: '',
    createdAt: nowText(),
    hidden: false,
    attachments: [],
    phase: 'streaming',
    cards: [],
  });
  const question = (text: string, pictures: ChatPicture[]): ChatEntry => ({
    id: newId('question'),
    role: 'user',
    text,
    createdAt: nowText(),
    hidden: false,
    attachments: pictures,
    cards: [],
  });

  /**
   * A failed answer. Where the provider may be at fault the setup is checked
   * first, and the setup card takes the place of the bare failure.
   */
  async function fail(answerId: string, error: string, signal: AbortSignal) {
    const found = setupMayExplain(explainFailure(error, setup.store.get().setup?.provider).kind) ? await setup.refresh() : null;
    if (signal.aborted) return;
    const shown = found && needsSetup(found) ? found : undefined;
    patchEntry(answerId, (e) => (e.phase === 'streaming' ? { ...e, phase: 'failed', error, setup: shown } : e));
  }

  /** Answers with the entry `answerId` (already in the list, being written), unless the provider cannot answer. */
  async function answer(answerId: string) {
    patch({ running: true });
    const blocked = await setup.blocking();
    if (entry(answerId)?.phase !== 'streaming') return; // stopped meanwhile
    if (blocked) {
      patchEntry(answerId, (e) => ({ ...e, phase: 'failed', error: setupProblem(blocked), setup: blocked }));
      patch({ running: false });
      return;
    }
    await turn(answerId);
  }

  async function turn(answerId: string) {
    const at = indexOf(answerId);
    if (at < 0) return;
    const messages = requestOf(store.get().entries.slice(0, at));
    const own = new AbortController();
    controller = own;
    patch({ running: true });
    let failure = '';
    try {
      try {
        failure = await stream(answerId, messages, own.signal);
      } catch (reason) {
        if (!own.signal.aborted) failure = errorMessage(reason);
      }
      if (failure) await fail(answerId, failure, own.signal);
    } finally {
      if (controller === own) {
        controller = null;
        patch({ running: false });
      }
    }
    await runTrustedTools(answerId);
  }

  /** Streams the answer into its entry; what went wrong, or empty text. */
  async function stream(answerId: string, messages: ChatRequestMessage[], signal: AbortSignal): Promise<string> {
    const started = await callEnvelope('start_copilot_stream', { messages });
    let failure = '';
    for await (const poll of pollStream(started.job_id, signal)) {
      if (poll.chunks.length) patchEntry(answerId, (e) => ({ ...e, text: e.text + poll.chunks.join('') }));
      if (!poll.done) continue;
      if (poll.cancelled) patchEntry(answerId, (e) => ({ ...e, phase: 'stopped' }));
      else if (poll.error) failure = poll.error;
      else {
        patch({ policy: poll.approval_policy });
        setup.answeredBy(poll.provider, poll.model);
        patchEntry(answerId, (e) => ({
          ...e,
          phase: undefined,
          // the final text is the program's: it may differ from the pieces shown
          text: poll.content,
          policy: poll.approval_policy,
          cards: cardsFor(poll.actions, poll.approval_policy),
        }));
      }
    }
    return failure;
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
    append({ ...question(message, []), id: newId('tool'), hidden: true });
    const next = freshAnswer();
    append(next);
    await turn(next.id);
  }

  /** An entry the user may act on now: no answer is being written. */
  const actionable = (entryId: string) => {
    const at = indexOf(entryId);
    const { running, switching, entries } = store.get();
    return running || switching || at < 0 ? null : { at, entry: entries[at] };
  };

  return {
    store,
    setup,

    async load() {
      void setup.refresh();
      try {
        if (offers('get_conversation')) {
          const { conversation } = await callEnvelope('get_conversation');
          this.show(conversation);
        } else {
          const history = await call('get_copilot_history');
          patch({ entries: saving.stored(entriesOf(history)), loaded: true, loadError: '' });
        }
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

    async leave() {
      this.stop();
      patch({ switching: true });
      await saving.flush();
    },

    stay() {
      patch({ switching: false });
    },

    show(conversation) {
      this.stop();
      const entries = saving.stored(entriesOf(conversation.messages));
      patch({ conversationId: conversation.id, title: conversation.title, entries, loaded: true, loadError: '', switching: false });
    },

    async send(text, pictures = []) {
      const asked = text.trim() || (pictures.length ? PICTURE_ONLY_QUESTION : '');
      if (!asked || store.get().running || store.get().switching) return;
      automaticRounds = 0;
      const next = freshAnswer();
      setEntries((entries) => [...entries, question(asked, pictures), next]);
      await answer(next.id);
    },

    async regenerate(entryId) {
      const found = actionable(entryId);
      if (!found || found.entry.role !== 'assistant' || found.entry.hidden) return;
      automaticRounds = 0;
      const next = freshAnswer();
      setEntries((entries) => branch(entries, found.at, [next]));
      await answer(next.id);
    },

    async edit(entryId, text) {
      const found = actionable(entryId);
      const asked = text.trim();
      if (!found || found.entry.role !== 'user' || found.entry.hidden || !asked) return;
      automaticRounds = 0;
      const next = freshAnswer();
      setEntries((entries) => [...branch(entries, found.at, [question(asked, found.entry.attachments)]), next]);
      await answer(next.id);
    },

    async retry(entryId) {
      const found = actionable(entryId);
      if (!found || found.entry.phase !== 'failed') return;
      // an earlier failure is written again as a new version, to keep what followed it
      if (found.at !== store.get().entries.length - 1) return this.regenerate(entryId);
      automaticRounds = 0;
      const next = { ...freshAnswer(), versions: found.entry.versions };
      setEntries((entries) => entries.map((e) => (e.id === entryId ? next : e)));
      await answer(next.id);
    },

    flip(entryId, to) {
      const found = actionable(entryId);
      if (found) setEntries((entries) => flip(entries, found.at, to));
    },

    stop() {
      const running = controller;
      controller = null;
      running?.abort();
      if (!store.get().running) return;
      // shown at once; the program ends the job on its own time
      store.set((s) => ({
        ...s,
        running: false,
        entries: s.entries.map((e) => (e.phase === 'streaming' ? { ...e, phase: 'stopped' } : e)),
      }));
    },

    async clear() {
      this.stop();
      const { conversationId } = store.get();
      try {
        if (conversationId && offers('save_conversation')) await saving.empty(conversationId);
        else await call('clear_copilot_history');
        patch({ entries: saving.stored([]) });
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

    flush: saving.flush,
    flushNow: saving.flushNow,
    onSaved: saving.onSaved,
  };
}
