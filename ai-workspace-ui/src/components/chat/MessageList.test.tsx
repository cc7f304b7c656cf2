// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MessageList } from './MessageList';

let container: HTMLElement;
let height = 1000;

beforeEach(() => {
  container = document.createElement('div');
  document.body.appendChild(container);
  height = 1000;
  // the page lays nothing out here: the list is 400 px high and its content `height`
  Object.defineProperty(HTMLElement.prototype, 'scrollHeight', { configurable: true, get: () => height });
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 400 });
});

afterEach(() => {
  render(null, container);
  container.remove();
  delete (HTMLElement.prototype as { scrollHeight?: number }).scrollHeight;
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
});

const list = () => container.querySelector<HTMLElement>('[data-testid="chat-list"]')!;
const jumpButton = () => [...container.querySelectorAll('button')].find((b) => b.textContent?.includes('回到底部'));
const show = (content: string, resume = 1) =>
  act(() =>
    render(
      <MessageList content={content} resume={resume}>
        <p>{content}</p>
      </MessageList>,
      container,
    ),
  );
const scrollTo = (top: number) =>
  act(() => {
    list().scrollTop = top;
    list().dispatchEvent(new Event('scroll'));
  });

describe('the message list while an answer is written', () => {
  it('follows the answer only while the reader is at the bottom, and "回到底部" follows again', async () => {
    await show('第一段');
    expect(list().scrollTop).toBe(1000);
    expect(jumpButton()).toBeUndefined();

    await scrollTo(300);
    expect(jumpButton()).toBeDefined();
    height = 1400;
    await show('第一段第二段');
    expect(list().scrollTop).toBe(300); // the reader stays where they read

    await act(() => jumpButton()!.click());
    expect(list().scrollTop).toBe(1400);
    expect(jumpButton()).toBeUndefined();
    height = 1800;
    await show('第一段第二段第三段');
    expect(list().scrollTop).toBe(1800);
  });

  it('follows again when the reader scrolls back down, or asks a new question', async () => {
    await show('a');
    await scrollTo(100);
    await scrollTo(598);
    expect(jumpButton()).toBeUndefined();

    await scrollTo(100);
    height = 1200;
    await show('b', 2);
    expect(list().scrollTop).toBe(1200);
    expect(jumpButton()).toBeUndefined();
  });
});
