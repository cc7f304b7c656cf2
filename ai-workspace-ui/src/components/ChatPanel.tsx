// The chat with 小Quillmoor: a side panel beside any screen, the whole window
// on narrow windows. Enter sends, Shift+Enter breaks the line; Esc (held by
// the workspace) stops an answer that is being written.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useApp } from '../app/context';
import type { ChatSession } from '../app/chatSession';
import { useStore } from '../app/useStore';
import {
  MAX_ATTACHMENTS,
  PICTURE_TYPES,
  admitPictures,
  describeAction,
  isReadOnlyTool,
  type ActionCard,
  type ActionView,
  type ChatEntry,
} from '../logic/chat';
import { copyText } from '../logic/clipboard';
import { notify } from '../logic/notices';
import { errorMessage } from '../bridge';
import type { ChatAttachment, PublicState } from '../types';
import { Icon } from './Icon';
import { Markdown } from './Markdown';

export const CHAT_INPUT_ID = 'chat-input';

function readPicture(file: File): Promise<ChatAttachment> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve({ name: file.name || '图片', type: file.type, data_url: String(reader.result) });
    reader.onerror = () => reject(reader.error ?? new Error(`无法读取图片（${file.name}）`));
    reader.readAsDataURL(file);
  });
}

const STATUS_TEXT: Record<ActionCard['status'], string> = {
  proposed: '',
  running: '正在执行…',
  done: '已执行',
  failed: '执行失败',
  declined: '已拒绝',
  undoing: '正在撤销…',
  undone: '已撤销',
};

function ActionDetails(props: { view: ActionView }) {
  const { view } = props;
  return (
    <>
      {view.fields.length > 0 && (
        <dl class="action-fields">
          {view.fields.map((f) => (
            <div key={f.label}>
              <dt>{f.label}</dt>
              <dd>{f.value}</dd>
            </div>
          ))}
        </dl>
      )}
      {view.changes.length > 0 && (
        <ul class="action-changes">
          {view.changes.map((c) => (
            <li key={c.label}>
              <span class="change-label">{c.label}</span>
              <span class="change-before">{c.before || '（空）'}</span>
              <span class="change-arrow" aria-label="改为">
                →
              </span>
              <span class="change-after">{c.after || '（空）'}</span>
            </li>
          ))}
        </ul>
      )}
      {view.items.length > 0 && (
        <ol class="action-items">
          {view.items.map((item, i) => (
            <li key={i}>
              <strong>{item.title}</strong>
              <ActionDetails view={item} />
            </li>
          ))}
        </ol>
      )}
    </>
  );
}

function ActionCardView(props: { card: ActionCard; state: PublicState; onDecide: (ok: boolean) => void; onUndo: () => void }) {
  const { card } = props;
  const view = describeAction(card.action, props.state);
  const tool = isReadOnlyTool(card.action);
  return (
    <div class={`action-card action-${card.status}`} data-testid="action-card" data-status={card.status}>
      <div class="action-head">
        <Icon name={tool ? 'search' : 'edit'} size={15} />
        <strong>{view.title}</strong>
        {tool && <span class="action-kind">只读</span>}
        {STATUS_TEXT[card.status] && <span class="action-status">{STATUS_TEXT[card.status]}</span>}
      </div>
      <ActionDetails view={view} />
      {card.error && (
        <p class="action-error" role="alert">
          {card.error}
        </p>
      )}
      {card.output !== undefined && (
        <details class="action-output">
          <summary>工具结果</summary>
          <pre>{card.output}</pre>
        </details>
      )}
      <div class="action-buttons">
        {(card.status === 'proposed' || card.status === 'failed') && (
          <>
            <button type="button" class="btn btn-small btn-primary" onClick={() => props.onDecide(true)}>
              {card.status === 'failed' ? '重试' : tool ? '允许运行' : '确认执行'}
            </button>
            <button type="button" class="btn btn-small btn-ghost" onClick={() => props.onDecide(false)}>
              拒绝
            </button>
          </>
        )}
        {(card.status === 'done' || card.status === 'undoing') && card.undoToken && (
          <button type="button" class="btn btn-small" disabled={card.status === 'undoing'} onClick={props.onUndo} data-token={card.undoToken}>
            撤销
          </button>
        )}
      </div>
    </div>
  );
}

function Message(props: { entry: ChatEntry; session: ChatSession; state: PublicState }) {
  const { entry, session } = props;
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
  return (
    <div class={`chat-message ${mine ? 'chat-mine' : 'chat-answer'}`} data-testid={mine ? 'chat-question' : 'chat-answer'} data-phase={entry.phase}>
      {(entry.text || entry.phase === 'streaming' || entry.attachments.length > 0) && (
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
                a.data_url ? (
                  <img key={i} src={a.data_url} alt={a.name} class="chat-thumb" />
                ) : (
                  <span key={i} class="chat-picture-name">
                    <Icon name="image" size={14} /> {a.name}
                  </span>
                ),
              )}
            </div>
          )}
        </div>
      )}
      {entry.phase === 'stopped' && <p class="chat-note" data-testid="chat-stopped">已停止回答</p>}
      {entry.phase === 'failed' && (
        <p class="chat-note chat-failed" role="alert">
          {entry.error || '回答失败'}
        </p>
      )}
      {entry.cards.map((card) => (
        <ActionCardView
          key={card.id}
          card={card}
          state={props.state}
          onDecide={(ok) => void session.decide(entry.id, card.id, ok)}
          onUndo={() => void session.undo(entry.id, card.id)}
        />
      ))}
      {!mine && entry.text && entry.phase !== 'streaming' && (
        <div class="chat-tools">
          <button type="button" class="icon-btn subtle" aria-label="复制回答" title="复制回答" onClick={() => void copy()}>
            <Icon name="copy" size={14} />
          </button>
        </div>
      )}
    </div>
  );
}

export function ChatPanel(props: { session: ChatSession; onClose: () => void }) {
  const { session } = props;
  const { state, confirm } = useApp();
  const chat = useStore(session.store);
  const [draft, setDraft] = useState('');
  const [pictures, setPictures] = useState<ChatAttachment[]>([]);
  const [dragging, setDragging] = useState(false);
  const list = useRef<HTMLDivElement>(null);
  const picker = useRef<HTMLInputElement>(null);

  // Follow the newest text while it arrives.
  const last = chat.entries[chat.entries.length - 1];
  useEffect(() => {
    const box = list.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [chat.entries.length, last?.text, last?.cards.length]);

  const addPictures = async (files: File[]) => {
    if (!files.length) return;
    const { accepted, refusal } = admitPictures(pictures.length, files);
    if (refusal) notify('error', refusal);
    try {
      const read = await Promise.all(accepted.map(readPicture));
      setPictures((current) => [...current, ...read].slice(0, MAX_ATTACHMENTS));
    } catch (reason) {
      notify('error', errorMessage(reason));
    }
  };

  const send = () => {
    if (chat.running || (!draft.trim() && !pictures.length)) return;
    void session.send(draft, pictures);
    setDraft('');
    setPictures([]);
  };

  const clear = async () => {
    if (await confirm('清空与小Quillmoor的全部对话记录？', '清空')) await session.clear();
  };

  const visible = chat.entries.filter((e) => !e.hidden).length;

  return (
    <aside
      class={`chat-panel ${dragging ? 'chat-dragging' : ''}`}
      aria-label="小Quillmoor"
      data-testid="chat-panel"
      onDragOver={(e) => {
        if (e.dataTransfer?.types.includes('Files')) {
          e.preventDefault();
          setDragging(true);
        }
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={(e) => {
        e.preventDefault();
        setDragging(false);
        void addPictures([...(e.dataTransfer?.files ?? [])]);
      }}
    >
      <header class="chat-head">
        <span class="app-mark" aria-hidden="true" />
        <div class="chat-title">
          <h2>小Quillmoor</h2>
          <small class="muted">{chat.running ? '正在回答…' : '你的工作助手'}</small>
        </div>
        <button type="button" class="icon-btn" aria-label="清空对话" title="清空对话" disabled={!visible} onClick={() => void clear()}>
          <Icon name="trash" size={16} />
        </button>
        <button type="button" class="icon-btn" aria-label="关闭小Quillmoor" title="关闭（Ctrl+J）" onClick={props.onClose}>
          <Icon name="close" size={16} />
        </button>
      </header>
      <div class="chat-list" ref={list} aria-live="polite">
        {!chat.loaded && (
          <div class="chat-empty">
            <span class="spinner" />
          </div>
        )}
        {chat.loadError && (
          <p class="chat-note chat-failed" role="alert">
            对话记录读取失败：{chat.loadError}
          </p>
        )}
        {chat.loaded && !visible && (
          <div class="chat-empty">
            <p>问问小Quillmoor：今天有哪些任务？帮我把周报记下来？</p>
            <p class="muted">回答基于你的任务、工作记录和项目；改动笔记前都会先征得你的同意。</p>
          </div>
        )}
        {chat.entries.map((entry) => (
          <Message key={entry.id} entry={entry} session={session} state={state} />
        ))}
      </div>
      <form
        class="chat-composer"
        onSubmit={(e) => {
          e.preventDefault();
          send();
        }}
      >
        {pictures.length > 0 && (
          <div class="chat-pictures chat-draft-pictures">
            {pictures.map((p, i) => (
              <span class="chat-draft-picture" key={i}>
                <img src={p.data_url} alt={p.name} class="chat-thumb" />
                <button
                  type="button"
                  class="icon-btn subtle"
                  aria-label={`移除图片 ${p.name}`}
                  onClick={() => setPictures((current) => current.filter((_, j) => j !== i))}
                >
                  <Icon name="close" size={12} />
                </button>
              </span>
            ))}
          </div>
        )}
        <textarea
          id={CHAT_INPUT_ID}
          class="chat-input"
          aria-label="给小Quillmoor的消息"
          placeholder="输入问题，Enter 发送，Shift+Enter 换行"
          rows={2}
          value={draft}
          onInput={(e) => setDraft(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
              e.preventDefault();
              send();
            }
          }}
          onPaste={(e) => {
            const files = [...(e.clipboardData?.files ?? [])].filter((f) => f.type.startsWith('image/'));
            if (files.length) {
              e.preventDefault();
              void addPictures(files);
            }
          }}
        />
        <div class="chat-actions">
          <input
            ref={picker}
            type="file"
            accept={PICTURE_TYPES.join(',')}
            multiple
            hidden
            data-testid="chat-picker"
            onChange={(e) => {
              void addPictures([...(e.currentTarget.files ?? [])]);
              e.currentTarget.value = '';
            }}
          />
          <button
            type="button"
            class="icon-btn"
            aria-label="附加图片"
            title={`附加图片（最多 ${MAX_ATTACHMENTS} 张）`}
            disabled={pictures.length >= MAX_ATTACHMENTS}
            onClick={() => picker.current?.click()}
          >
            <Icon name="image" size={17} />
          </button>
          <span class="chat-hint muted">{chat.running ? 'Esc 停止' : ''}</span>
          {chat.running ? (
            <button type="button" class="btn btn-small btn-danger" onClick={() => session.stop()}>
              <Icon name="stop" size={14} /> 停止
            </button>
          ) : (
            <button type="submit" class="btn btn-small btn-primary" disabled={!draft.trim() && !pictures.length}>
              发送
            </button>
          )}
        </div>
      </form>
    </aside>
  );
}
