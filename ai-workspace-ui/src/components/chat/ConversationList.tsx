// The conversations beside the chat, newest first: a new one, search by
// title, and for each one open, rename, export as Markdown and delete.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useApp } from '../../app/context';
import type { Conversations } from '../../app/conversations';
import { useStore } from '../../app/useStore';
import { listed, whenText } from '../../logic/conversations';
import type { ConversationSummary } from '../../types';
import { Icon } from '../Icon';

/** Enter or leaving the field keeps the title, Esc keeps the old one. */
function TitleEditor(props: { title: string; onDone: (title: string | null) => Promise<boolean> }) {
  const [title, setTitle] = useState(props.title);
  const field = useRef<HTMLInputElement>(null);
  // Enter, then the blur of the field going away: one rename; a refused title may be tried again
  const busy = useRef(false);
  const done = (value: string | null) => {
    if (busy.current) return;
    busy.current = true;
    void props.onDone(value).then((finished) => (busy.current = finished), () => (busy.current = false));
  };
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  return (
    <form
      class="conversation-rename"
      onSubmit={(e) => {
        e.preventDefault();
        done(title);
      }}
    >
      <input
        aria-label="对话标题"
        value={title}
        maxLength={80}
        ref={field}
        onInput={(e) => setTitle(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            done(null);
          }
        }}
        onBlur={() => done(title)}
      />
    </form>
  );
}

export function ConversationList(props: { conversations: Conversations; current: string; onOpened: () => void }) {
  const { conversations } = props;
  const { confirm } = useApp();
  const { items, query } = useStore(conversations.store);
  const [renaming, setRenaming] = useState<string | null>(null);
  const shown = listed(items, query);

  /** True once the editor may close. */
  const rename = async (item: ConversationSummary, title: string | null) => {
    const finished = title === null || title.trim() === item.title || (await conversations.rename(item.id, title));
    if (finished) setRenaming(null);
    return finished;
  };
  const remove = async (item: ConversationSummary) => {
    if (await confirm(`删除对话“${item.title}”？删除后无法恢复。`, '删除')) await conversations.remove(item.id);
  };

  return (
    <section class="chat-conversations" aria-label="对话列表" data-testid="conversation-list">
      <button
        type="button"
        class="btn btn-small btn-primary conversation-new"
        onClick={() => void conversations.create().then(props.onOpened)}
      >
        <Icon name="plus" size={14} /> 新对话
      </button>
      <label class="search conversation-search">
        <Icon name="search" size={14} />
        <input
          type="search"
          value={query}
          placeholder="搜索对话标题"
          aria-label="搜索对话标题"
          onInput={(e) => conversations.search(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape' && query) {
              e.stopPropagation();
              conversations.search('');
            }
          }}
        />
      </label>
      <ul class="conversation-items">
        {shown.map((item) => {
          const active = item.id === props.current;
          return (
            <li key={item.id} class={`conversation-item ${active ? 'active' : ''}`} data-testid="conversation-item" data-id={item.id}>
              {renaming === item.id ? (
                <TitleEditor title={item.title} onDone={(title) => rename(item, title)} />
              ) : (
                <button
                  type="button"
                  class="conversation-open"
                  aria-current={active ? 'true' : undefined}
                  title={item.title}
                  onClick={() => void conversations.open(item.id).then(props.onOpened)}
                >
                  <span class="conversation-title">{item.title}</span>
                  <small class="muted">
                    {whenText(item.updated_at)}
                    {item.message_count > 0 && ` · ${item.message_count} 条`}
                  </small>
                </button>
              )}
              <span class="conversation-actions">
                <button type="button" class="icon-btn subtle" aria-label={`重命名 ${item.title}`} title="重命名" onClick={() => setRenaming(item.id)}>
                  <Icon name="edit" size={13} />
                </button>
                <button
                  type="button"
                  class="icon-btn subtle"
                  aria-label={`导出 ${item.title}`}
                  title="导出为 Markdown"
                  onClick={() => void conversations.exportOne(item.id)}
                >
                  <Icon name="download" size={13} />
                </button>
                <button type="button" class="icon-btn subtle" aria-label={`删除 ${item.title}`} title="删除" onClick={() => void remove(item)}>
                  <Icon name="trash" size={13} />
                </button>
              </span>
            </li>
          );
        })}
      </ul>
      {!shown.length && <p class="muted conversation-none">{query.trim() ? `没有标题含“${query.trim()}”的对话` : '还没有对话'}</p>}
    </section>
  );
}
