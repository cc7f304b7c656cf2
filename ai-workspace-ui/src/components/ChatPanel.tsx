// The chat with 小Quillmoor: a side panel beside any screen, the whole window
// on narrow windows, with the list of conversations beside it on request.
// Esc (held by the workspace) stops an answer that is being written.
import { useEffect, useState } from 'preact/hooks';
import type { ChatSession } from '../app/chatSession';
import { useApp } from '../app/context';
import type { Conversations } from '../app/conversations';
import { useStore } from '../app/useStore';
import { ChatHeader } from './chat/ChatHeader';
import { Composer, useDraftPictures } from './chat/Composer';
import { ConversationList } from './chat/ConversationList';
import { Message } from './chat/Message';
import { MessageList } from './chat/MessageList';

export { CHAT_INPUT_ID } from './chat/Composer';

/** Where the chat covers the whole window (as chat.css says). */
const narrowWindow = () => typeof matchMedia === 'function' && matchMedia('(max-width: 1000px)').matches;

export function ChatPanel(props: { session: ChatSession; conversations: Conversations; onClose: () => void }) {
  const { session, conversations } = props;
  const { state, confirm, navigate } = useApp();
  const chat = useStore(session.store);
  const { setup, switching } = useStore(session.setup.store);
  const { supported } = useStore(conversations.store);
  const [listShown, setListShown] = useState(false);
  const [dragging, setDragging] = useState(false);
  const draft = useDraftPictures();

  useEffect(() => {
    void session.setup.refresh();
    void conversations.refresh();
  }, [session, conversations]);

  const openSettings = () => {
    navigate('assistant');
    if (narrowWindow()) props.onClose();
  };
  const clear = async () => {
    if (await confirm('清空当前对话的全部消息？', '清空')) await session.clear();
  };
  const picked = () => {
    if (narrowWindow()) setListShown(false);
  };

  const visible = chat.entries.filter((e) => !e.hidden).length;
  const questions = chat.entries.filter((e) => e.role === 'user' && !e.hidden).length;
  const withList = listShown && supported;

  return (
    <aside
      class={`chat-panel ${withList ? 'chat-with-list' : ''} ${dragging ? 'chat-dragging' : ''}`}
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
        void draft.add([...(e.dataTransfer?.files ?? [])]);
      }}
    >
      {withList && <ConversationList conversations={conversations} current={chat.conversationId} onOpened={picked} />}
      <div class="chat-main">
        <ChatHeader
          setup={session.setup}
          running={chat.running}
          conversations={supported}
          listShown={withList}
          canClear={visible > 0}
          onToggleList={() => setListShown(!listShown)}
          onNew={() => void conversations.create()}
          onClear={() => void clear()}
          onSettings={openSettings}
          onClose={props.onClose}
        />
        <MessageList content={chat.entries} resume={`${chat.conversationId}/${questions}`}>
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
          {chat.entries.map((entry, at) => (
            <Message
              key={entry.id}
              entry={entry}
              session={session}
              state={state}
              running={chat.running}
              last={at === chat.entries.length - 1}
              provider={setup?.provider}
              switching={switching}
              onSettings={openSettings}
            />
          ))}
        </MessageList>
        <Composer
          running={chat.running}
          ready={chat.loaded && !chat.switching}
          draft={draft}
          onSend={(text, pictures) => void session.send(text, pictures)}
          onStop={() => session.stop()}
        />
      </div>
    </aside>
  );
}
