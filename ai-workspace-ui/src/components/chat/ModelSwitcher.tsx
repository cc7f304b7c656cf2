// The model in use, in the chat's header, and a menu of the installed and
// recently used models; choosing one saves it as the assistant's model.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { AssistantSetupStore } from '../../app/assistantSetup';
import { useStore } from '../../app/useStore';
import { PROVIDERS } from '../../logic/agentSettings';
import { MODEL_SCREEN, installed, modelGroups, type ModelGroup } from '../../logic/assistantSetup';
import type { ProviderModels } from '../../types';

const providerLabel = (provider: string) => PROVIDERS.find((p) => p.value === provider)?.label ?? provider;

export function ModelSwitcher(props: { setup: AssistantSetupStore; onSettings: () => void }) {
  const { setup, switching } = useStore(props.setup.store);
  const [open, setOpen] = useState(false);
  const [list, setList] = useState<ProviderModels | null>(null);
  const [loading, setLoading] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const away = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // closes the menu only, not the chat's own Esc
      event.stopPropagation();
      setOpen(false);
    };
    document.addEventListener('mousedown', away);
    window.addEventListener('keydown', escape, true);
    return () => {
      document.removeEventListener('mousedown', away);
      window.removeEventListener('keydown', escape, true);
    };
  }, [open]);

  if (!setup) return <small class="muted">你的工作助手</small>;

  const show = async () => {
    setOpen(true);
    setLoading(true);
    setList(await props.setup.models());
    setLoading(false);
  };
  const pick = async (group: ModelGroup, model: string) => {
    setOpen(false);
    await props.setup.choose(group.provider, group.baseUrl, model);
  };
  const groups = modelGroups(setup, list);
  const label = setup.model || '未选择模型';

  return (
    <div class="model-switcher" ref={root}>
      <button
        type="button"
        class="model-button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={`模型：${label}（${providerLabel(setup.provider)}），点击切换`}
        title={`${providerLabel(setup.provider)} · ${label}`}
        data-testid="model-button"
        disabled={switching}
        onClick={() => (open ? setOpen(false) : void show())}
      >
        <span class="model-name">{switching ? '正在切换…' : label}</span>
        <span class="dropdown-caret" aria-hidden="true" />
      </button>
      {open && (
        <div class="model-menu" role="menu" aria-label="切换模型">
          {loading && <p class="muted model-menu-note">正在读取模型…</p>}
          {groups.map((group) => (
            <div key={group.label} role="group" aria-label={group.label}>
              <p class="model-group">{group.label}</p>
              {group.models.map((model) => {
                const chosen = group.provider === setup.provider && installed([model], setup.model);
                return (
                  <button
                    key={model}
                    type="button"
                    role="menuitemradio"
                    aria-checked={chosen}
                    class={`model-option ${chosen ? 'chosen' : ''}`}
                    onClick={() => void pick(group, model)}
                  >
                    {model}
                  </button>
                );
              })}
            </div>
          ))}
          {!loading && !groups.length && <p class="muted model-menu-note">没有读到可选的模型</p>}
          <button
            type="button"
            role="menuitem"
            class="model-option model-settings"
            onClick={() => {
              setOpen(false);
              props.onSettings();
            }}
          >
            更多设置（{MODEL_SCREEN}）
          </button>
        </div>
      )}
    </div>
  );
}
