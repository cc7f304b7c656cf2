// What the program says about the assistant's provider and model: checked
// when the chat opens and before a question while it cannot answer, and
// changed when the user picks another model in the chat.
import { call, callEnvelope, errorMessage, offers } from '../bridge';
import { modelChoice } from '../logic/agentSettings';
import { needsSetup } from '../logic/assistantSetup';
import { notify } from '../logic/notices';
import { createStore, type Store } from '../logic/store';
import type { AssistantSetup, ProviderModels, ProviderName } from '../types';

export interface SetupState {
  /** The latest check; null before the first one, or with a program that has none. */
  setup: AssistantSetup | null;
  /** A model is being switched to. */
  switching: boolean;
}

export interface AssistantSetupStore {
  store: Store<SetupState>;
  /** Checks again; null when the program cannot tell. */
  refresh(): Promise<AssistantSetup | null>;
  /**
   * Before a question: the setup when it keeps the assistant from answering,
   * else null. Only a setup not known to be ready is checked again.
   */
  blocking(): Promise<AssistantSetup | null>;
  /** The provider and model that wrote the latest answer. */
  answeredBy(provider: string, model: string): void;
  /** The models the chosen provider offers and the recently used ones; null when unknown. */
  models(): Promise<ProviderModels | null>;
  /** Switches to the model; false (with the failure shown) when it could not be saved. */
  choose(provider: ProviderName, baseUrl: string, model: string): Promise<boolean>;
}

export function createAssistantSetup(): AssistantSetupStore {
  const store = createStore<SetupState>({ setup: null, switching: false });

  const refresh = async () => {
    if (!offers('check_assistant_setup')) return null;
    try {
      const setup = await callEnvelope('check_assistant_setup');
      store.set((s) => ({ ...s, setup }));
      return setup;
    } catch {
      // the question itself will tell what is wrong
      return null;
    }
  };

  return {
    store,
    refresh,

    async blocking() {
      const known = store.get().setup;
      if (known && !needsSetup(known)) return null;
      const fresh = await refresh();
      return fresh && needsSetup(fresh) ? fresh : null;
    },

    answeredBy(provider, model) {
      store.set((s) =>
        s.setup && provider && model && (s.setup.model !== model || s.setup.provider !== provider)
          ? { ...s, setup: { ...s.setup, provider: provider as ProviderName, model } }
          : s,
      );
    },

    async models() {
      if (!offers('list_provider_models')) return null;
      try {
        return await callEnvelope('list_provider_models');
      } catch (reason) {
        notify('error', `无法读取模型列表：${errorMessage(reason)}`);
        return null;
      }
    },

    async choose(provider, baseUrl, model) {
      store.set((s) => ({ ...s, switching: true }));
      try {
        await call('update_agent_config', modelChoice(provider, baseUrl, model));
        store.set((s) => (s.setup ? { ...s, setup: { ...s.setup, provider, base_url: baseUrl, model } } : s));
        await refresh();
        return true;
      } catch (reason) {
        notify('error', `无法切换模型：${errorMessage(reason)}`);
        return false;
      } finally {
        store.set((s) => ({ ...s, switching: false }));
      }
    },
  };
}
