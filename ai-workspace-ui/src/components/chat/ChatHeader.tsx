// The chat's header: who answers and with which model, and the buttons for
// the list of conversations, a new conversation, clearing and closing.
import type { AssistantSetupStore } from '../../app/assistantSetup';
import { Icon } from '../Icon';
import { ModelSwitcher } from './ModelSwitcher';

export function ChatHeader(props: {
  setup: AssistantSetupStore;
  running: boolean;
  /** The program keeps several conversations. */
  conversations: boolean;
  listShown: boolean;
  canClear: boolean;
  onToggleList: () => void;
  onNew: () => void;
  onClear: () => void;
  onSettings: () => void;
  onClose: () => void;
}) {
  return (
    <header class="chat-head">
      <span class="app-mark" aria-hidden="true" />
      <div class="chat-title">
        <h2>小Quillmoor</h2>
        <div class="chat-subtitle">
          <ModelSwitcher setup={props.setup} onSettings={props.onSettings} />
          {props.running && <small class="muted">正在回答…</small>}
        </div>
      </div>
      {props.conversations && (
        <>
          <button
            type="button"
            class={`icon-btn ${props.listShown ? 'active' : ''}`}
            aria-label="对话列表"
            aria-pressed={props.listShown}
            title="对话列表"
            onClick={props.onToggleList}
          >
            <Icon name="list" size={16} />
          </button>
          <button type="button" class="icon-btn" aria-label="新对话" title="新对话" onClick={props.onNew}>
            <Icon name="plus" size={16} />
          </button>
        </>
      )}
      <button type="button" class="icon-btn" aria-label="清空对话" title="清空对话" disabled={!props.canClear} onClick={props.onClear}>
        <Icon name="trash" size={16} />
      </button>
      <button type="button" class="icon-btn" aria-label="关闭小Quillmoor" title="关闭（Ctrl+J）" onClick={props.onClose}>
        <Icon name="close" size={16} />
      </button>
    </header>
  );
}
