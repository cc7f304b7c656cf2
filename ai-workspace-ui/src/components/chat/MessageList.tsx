// The messages of the conversation. While an answer is written the list keeps
// to the bottom, but only while the reader is there; a reader further up gets
// a "回到底部" button, which scrolls down and follows again.
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { atBottom } from '../../logic/scrollFollow';
import { Icon } from '../Icon';

export function MessageList(props: {
  /** Anything that may make the list longer. */
  content: unknown;
  /** Changes when the user asks something or opens another conversation: following starts again. */
  resume: unknown;
  children: ComponentChildren;
}) {
  const box = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const [away, setAway] = useState(false);

  const toBottom = () => {
    const list = box.current;
    if (list) list.scrollTop = list.scrollHeight;
  };
  const follow = () => {
    following.current = true;
    setAway(false);
    toBottom();
  };

  useLayoutEffect(follow, [props.resume]);
  useLayoutEffect(() => {
    if (following.current) toBottom();
  }, [props.content]);

  return (
    <div class="chat-list-wrap">
      <div
        class="chat-list"
        ref={box}
        aria-live="polite"
        data-testid="chat-list"
        onScroll={(e) => {
          const here = atBottom(e.currentTarget);
          following.current = here;
          setAway(!here);
        }}
      >
        {props.children}
      </div>
      {away && (
        <button type="button" class="btn btn-small chat-to-bottom" onClick={follow}>
          <Icon name="arrow-down" size={14} /> 回到底部
        </button>
      )}
    </div>
  );
}
