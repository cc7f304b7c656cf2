// The memo: saved a moment after typing stops, and at once when leaving.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useApp } from '../app/context';
import type { SaverStatus } from '../logic/debouncedSaver';

const STATUS_TEXT: Record<SaverStatus, string> = {
  idle: '自动保存',
  pending: '输入中…',
  saving: '正在保存…',
  saved: '已保存',
  error: '保存失败，将在下次输入或离开时重试',
};

export function MemoScreen() {
  const { state, memoSaver, memoStatus } = useApp();
  const [text, setText] = useState(state.memo ?? '');
  const area = useRef<HTMLTextAreaElement>(null);

  // Take the program's memo (after a restore, say) unless the user has
  // unsaved typing of their own.
  useEffect(() => {
    if (!memoSaver.dirty && state.memo !== text) setText(state.memo ?? '');
  }, [state.memo]);

  useEffect(() => {
    area.current?.focus();
    return () => void memoSaver.flush();
  }, []);

  const chars = Array.from(text).length;

  return (
    <section class="screen screen-fill" aria-labelledby="memo-title">
      <header class="screen-head">
        <div>
          <h1 id="memo-title">备忘录</h1>
          <p class="muted">随手记下的想法、链接和待确认事项</p>
        </div>
        <span class={`save-state save-${memoStatus}`} data-testid="memo-status">
          {STATUS_TEXT[memoStatus]}
        </span>
      </header>
      <textarea
        ref={area}
        class="memo-area card"
        value={text}
        aria-label="备忘录内容"
        placeholder="在这里写点什么…内容会自动保存。"
        onInput={(e) => {
          const value = e.currentTarget.value;
          setText(value);
          memoSaver.update(value);
        }}
        onBlur={() => void memoSaver.flush()}
      />
      <footer class="memo-foot muted">{chars} 字</footer>
    </section>
  );
}
