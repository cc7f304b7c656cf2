// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyText } from './clipboard';

// The test DOM has no execCommand of its own; each case installs one.
const setExec = (impl: ((command: string) => boolean) | undefined) => {
  Object.defineProperty(document, 'execCommand', { value: impl, configurable: true, writable: true });
};

afterEach(() => setExec(undefined));

describe('copyText', () => {
  it('uses the clipboard when it is available', async () => {
    const writeText = vi.fn(async () => {});
    const exec = vi.fn(() => true);
    setExec(exec);
    await copyText('AI 日报｜2026-07-31', { clipboard: { writeText }, document });
    expect(writeText).toHaveBeenCalledWith('AI 日报｜2026-07-31');
    expect(exec).not.toHaveBeenCalled();
  });

  it.each([
    ['refused', { writeText: () => Promise.reject(new Error('denied')) }],
    ['unanswered', { writeText: () => new Promise<void>(() => {}) }],
    ['missing', undefined],
  ])('falls back to selecting and copying when the clipboard is %s', async (_, clipboard) => {
    let copied: string | undefined;
    const exec = vi.fn((command: string) => {
      copied = command === 'copy' ? document.querySelector('textarea')?.value : undefined;
      return true;
    });
    setExec(exec);
    await copyText('今日完成\n- 写周报', { clipboard, document, waitMs: 20 });
    expect(exec).toHaveBeenCalledWith('copy');
    expect(copied).toBe('今日完成\n- 写周报');
    expect(document.querySelector('textarea')).toBeNull(); // the helper cleans up
  });

  it.each([
    ['refuses', () => false],
    ['is missing', undefined],
  ])('fails with a message when the copy command %s', async (_, exec) => {
    setExec(exec);
    await expect(copyText('x', { clipboard: undefined, document, waitMs: 20 })).rejects.toThrow('无法访问剪贴板');
    expect(document.querySelector('textarea')).toBeNull();
  });
});
