// One message of the conversation: the question or answer, its pictures, how
// it ended, its action cards, and its tools (copy, write again, edit and send
// again, and "‹ 1/2 ›" between its versions).
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ChatSession } from '../../app/chatSession';
import { errorMessage } from '../../bridge';
import type { ChatEntry } from '../../logic/chat';
import { copyText } from '../../logic/clipboard';
import { notify } from '../../logic/notices';
import { versionOf } from '../../logic/versions';
import type { PublicState } from '../../types';
import { Icon } from '../Icon';
import { Markdown } from '../Markdown';
import { ActionCardView } from './ActionCard';
import { ErrorNote } from './ErrorNote';
import { SetupCard } from './SetupCard';

export interface MessageProps {
  entry: ChatEntry;
  session: ChatSession;
  state: PublicState;
  /** An answer is being written: nothing may be sent or flipped meanwhile. */
  running: boolean;
  last: boolean;
  provider?: string;
  switching: boolean;
  onSettings: () => void;
}

function VersionSwitch(props: { entry: ChatEntry; session: ChatSession; running: boolean }) {
  const version = versionOf(props.entry);
  if (!version) return null;
  const go = (to: number) => props.session.flip(props.entry.id, to - 1);
  return (
    <span class="chat-versions" role="group" aria-label="版本">
      <button type="button" class="icon-btn subtle" aria-label="上一个版本" disabled={props.running || version.current <= 1} onClick={() => go(version.current - 1)}>
        ‹
      </button>
      <span data-testid="version-count">
        {version.current}/{version.total}
      </span>
      <button
        type="button"
        class="icon-btn subtle"
        aria-label="下一个版本"
        disabled={props.running || version.current >= version.total}
        onClick={() => go(version.current + 1)}
      >
        ›
      </button>
    </span>
  );
}

function EditQuestion(props: { text: string; onSend: (text: string) => void; onCancel: () => void }) {
  const [text, setText] = useState(props.text);
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => box.current?.focus(), []);
  const send = () => text.trim() && props.onSend(text);
  return (
    <form
      class="chat-edit"
      onSubmit={(e) => {
        e.preventDefault();
        send();
      }}
    >
      <textarea
        class="chat-input"
        aria-label="修改问题"
        rows={3}
        value={text}
        ref={box}
        onInput={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
            e.preventDefault();
            send();
          } else if (e.key === 'Escape') {
            e.stopPropagation();
            props.onCancel();
          }
        }}
      />
      <div class="chat-edit-buttons">
        <button type="button" class="btn btn-small btn-ghost" onClick={props.onCancel}>
          取消
        </button>
        <button type="submit" class="btn btn-small btn-primary" disabled={!text.trim()}>
          重新发送
        </button>
      </div>
    </form>
  );
}

export function Message(props: MessageProps) {
  const { entry, session, running } = props;
  const [editing, setEditing] = useState(false);
  if (entry.hidden) {
    return (
      <details class="chat-tool-round">
        <summary>已把工具结果交给小Quillmoor</summary>
        <pre>{entry.text}</pre>
      </details>
    );
  }
  const mine = entry.role === 'user';
  const copy = async () => {
    try {
      await copyText(entry.text);
      notify('success', '已复制回答');
    } catch (reason) {
      notify('error', errorMessage(reason));
    }
  };
  const useModel = async (model: string) => {
    const setup = entry.setup;
    if (setup && (await session.setup.choose('ollama', setup.ollama.base_url, model))) await session.retry(entry.id);
  };
  const finished = entry.phase !== 'streaming';
  const retry = props.last && !running ? () => void session.retry(entry.id) : undefined;
  return (
    <div class={`chat-message ${mine ? 'chat-mine' : 'chat-answer'}`} data-testid={mine ? 'chat-question' : 'chat-answer'} data-phase={entry.phase}>
      {editing ? (
        <EditQuestion
          text={entry.text}
          onCancel={() => setEditing(false)}
          onSend={(text) => {
            setEditing(false);
            void session.edit(entry.id, text);
          }}
        />
      ) : (
        (entry.text || entry.phase === 'streaming' || entry.attachments.length > 0) && (
          <div class="chat-bubble">
            {mine ? <p class="chat-plain">{entry.text}</p> : entry.text ? <Markdown text={entry.text} /> : null}
            {entry.phase === 'streaming' && (
              <span class="chat-typing" aria-label="正在回答">
                <span class="spinner spinner-small" />
              </span>
            )}
            {entry.attachments.length > 0 && (
              <div class="chat-pictures">
                {entry.attachments.map((a, i) =>
                  a.preview || a.data_url ? (
                    <img key={i} src={a.preview || a.data_url} alt={a.name} class="chat-thumb" />
                  ) : (
                    <span key={i} class="chat-picture-name">
                      <Icon name="image" size={14} /> {a.name}
                    </span>
                  ),
                )}
              </div>
            )}
          </div>
        )
      )}
      {entry.phase === 'stopped' && <p class="chat-note" data-testid="chat-stopped">已停止回答</p>}
      {entry.phase === 'failed' &&
        (entry.setup ? (
          <SetupCard
            setup={entry.setup}
            error={entry.error}
            busy={props.switching || running}
            onModel={(m) => void useModel(m)}
            onSettings={props.onSettings}
            onRetry={retry}
          />
        ) : (
          <ErrorNote message={entry.error ?? ''} provider={props.provider} onRetry={retry} onSettings={props.onSettings} />
        ))}
      {entry.cards.map((card) => (
        <ActionCardView
          key={card.id}
          card={card}
          state={props.state}
          onDecide={(ok) => void session.decide(entry.id, card.id, ok)}
          onUndo={() => void session.undo(entry.id, card.id)}
        />
      ))}
      {finished && !editing && (
        <div class="chat-tools">
          <VersionSwitch entry={entry} session={session} running={running} />
          {mine ? (
            <button type="button" class="icon-btn subtle" aria-label="编辑问题" title="编辑后重新发送" disabled={running} onClick={() => setEditing(true)}>
              <Icon name="edit" size={14} />
            </button>
          ) : (
            <>
              {entry.text && (
                <button type="button" class="icon-btn subtle" aria-label="复制回答" title="复制回答" onClick={() => void copy()}>
                  <Icon name="copy" size={14} />
                </button>
              )}
              {!(entry.phase === 'failed' && props.last) && (
                <button
                  type="button"
                  class="icon-btn subtle"
                  aria-label="重新生成"
                  title="重新生成回答"
                  disabled={running}
                  onClick={() => void session.regenerate(entry.id)}
                >
                  <Icon name="repeat" size={14} />
                </button>
              )}
            </>
          )}
        </div>
      )}
    </div>
  );
}
