// Where a question is written: Enter sends, Shift+Enter breaks the line;
// pictures come from the picker, a paste or a drop on the panel.
import { useRef, useState } from 'preact/hooks';
import { errorMessage } from '../../bridge';
import { MAX_ATTACHMENTS, PICTURE_TYPES, admitPictures, type ChatPicture } from '../../logic/chat';
import { notify } from '../../logic/notices';
import { picturePreview } from '../../logic/picturePreview';
import { Icon } from '../Icon';

export const CHAT_INPUT_ID = 'chat-input';

function readPicture(file: File): Promise<ChatPicture> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = async () => {
      const data_url = String(reader.result);
      // the small copy kept with the conversation; a picture without one is remembered by name
      const preview = await picturePreview(data_url, file.type).catch(() => undefined);
      resolve({ name: file.name || '图片', type: file.type, data_url, preview });
    };
    reader.onerror = () => reject(reader.error ?? new Error(`无法读取图片（${file.name}）`));
    reader.readAsDataURL(file);
  });
}

export interface DraftPictures {
  pictures: ChatPicture[];
  add(files: File[]): Promise<void>;
  remove(index: number): void;
  clear(): void;
}

/** The pictures attached to the question being written. */
export function useDraftPictures(): DraftPictures {
  const [pictures, setPictures] = useState<ChatPicture[]>([]);
  return {
    pictures,
    async add(files) {
      if (!files.length) return;
      const { accepted, refusal } = admitPictures(pictures.length, files);
      if (refusal) notify('error', refusal);
      try {
        const read = await Promise.all(accepted.map(readPicture));
        setPictures((current) => [...current, ...read].slice(0, MAX_ATTACHMENTS));
      } catch (reason) {
        notify('error', errorMessage(reason));
      }
    },
    remove: (index) => setPictures((current) => current.filter((_, j) => j !== index)),
    clear: () => setPictures([]),
  };
}

export function Composer(props: {
  running: boolean;
  /** False while the conversation is loading: what is typed waits. */
  ready: boolean;
  draft: DraftPictures;
  onSend: (text: string, pictures: ChatPicture[]) => void;
  onStop: () => void;
}) {
  const { draft, running } = props;
  const [text, setText] = useState('');
  const picker = useRef<HTMLInputElement>(null);
  const empty = !text.trim() && !draft.pictures.length;

  const send = () => {
    if (running || empty || !props.ready) return;
    props.onSend(text, draft.pictures);
    setText('');
    draft.clear();
  };

  return (
    <form
      class="chat-composer"
      onSubmit={(e) => {
        e.preventDefault();
        send();
      }}
    >
      {draft.pictures.length > 0 && (
        <div class="chat-pictures chat-draft-pictures">
          {draft.pictures.map((p, i) => (
            <span class="chat-draft-picture" key={i}>
              <img src={p.data_url} alt={p.name} class="chat-thumb" />
              <button type="button" class="icon-btn subtle" aria-label={`移除图片 ${p.name}`} onClick={() => draft.remove(i)}>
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
        value={text}
        onInput={(e) => setText(e.currentTarget.value)}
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
            void draft.add(files);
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
            void draft.add([...(e.currentTarget.files ?? [])]);
            e.currentTarget.value = '';
          }}
        />
        <button
          type="button"
          class="icon-btn"
          aria-label="附加图片"
          title={`附加图片（最多 ${MAX_ATTACHMENTS} 张）`}
          disabled={draft.pictures.length >= MAX_ATTACHMENTS}
          onClick={() => picker.current?.click()}
        >
          <Icon name="image" size={17} />
        </button>
        <span class="chat-hint muted">{running ? 'Esc 停止' : ''}</span>
        {running ? (
          <button type="button" class="btn btn-small btn-danger" onClick={props.onStop}>
            <Icon name="stop" size={14} /> 停止
          </button>
        ) : (
          <button type="submit" class="btn btn-small btn-primary" disabled={empty || !props.ready}>
            发送
          </button>
        )}
      </div>
    </form>
  );
}
