// @vitest-environment happy-dom
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppContext, type AppContextValue } from '../../app/context';
import { fakeAgentCalls } from '../../dev/fakeAgentSettings';
import { Memories } from './Memories';

let container: HTMLElement;
let calls: { name: string; args: unknown[] }[];

function install(step: number) {
  const fake = fakeAgentCalls({ importStepMs: step });
  calls = [];
  const api: Record<string, (...args: unknown[]) => unknown> = {};
  for (const [name, fn] of Object.entries(fake)) {
    api[name] = (...args) => {
      calls.push({ name, args });
      return fn(...args);
    };
  }
  window.quillmoor = { api };
}

const app = {
  run: async <T,>(task: () => Promise<T>) => {
    try {
      return await task();
    } catch {
      return undefined;
    }
  },
  confirm: async () => true,
} as unknown as AppContextValue;

// Effects run after a frame.
const settle = () => vi.advanceTimersByTimeAsync(50);
const count = (name: string) => calls.filter((c) => c.name === name).length;
const bar = () => container.querySelector('[role="progressbar"]');
const summary = () => container.querySelector('[data-testid="memory-summary"]')?.textContent ?? '';
const boxes = () => [...container.querySelectorAll<HTMLInputElement>('.session-list input[type="checkbox"]')];

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement('div');
  document.body.appendChild(container);
});

afterEach(() => {
  render(null, container);
  container.remove();
  delete window.quillmoor;
  vi.useRealTimers();
});

describe('Codex memories', () => {
  it('imports the chosen sessions with a moving progress bar, and stops asking once done', async () => {
    install(1000);
    render(
      <AppContext.Provider value={app}>
        <Memories />
      </AppContext.Provider>,
      container,
    );
    await settle();
    expect(boxes()).toHaveLength(3);

    // Ticking the third, then the first, stores them in list order.
    for (const at of [2, 0]) {
      boxes()[at].click();
      await settle();
    }
    const listed = (fakeAgentCalls().get_agent_memory_state() as { available_items: { id: string }[] }).available_items.map((s) => s.id);
    const stored = calls.filter((c) => c.name === 'set_agent_memory_selection').map((c) => (c.args[0] as { session_ids: string[] }).session_ids);
    expect(stored).toEqual([[listed[2]], [listed[0], listed[2]]]);
    expect(boxes().map((b) => b.checked)).toEqual([true, false, true]);
    expect(summary()).toContain('已选择 2 个会话');

    container.querySelector<HTMLButtonElement>('.section-head .btn-primary')!.click();
    await vi.advanceTimersByTimeAsync(500);
    expect(bar()?.getAttribute('aria-valuenow')).toBe('0');
    await vi.advanceTimersByTimeAsync(1000);
    expect(bar()?.getAttribute('aria-valuenow')).toBe('50');
    expect(container.textContent).toContain('会话 1/2');

    await vi.advanceTimersByTimeAsync(600);
    expect(bar()).toBeNull();
    expect(summary()).toContain('已导入 2 个会话');
    expect(calls.find((c) => c.name === 'sync_codex_memories')?.args[0]).toEqual({ session_ids: [listed[0], listed[2]] });
    const asked = count('get_codex_import_progress');
    await vi.advanceTimersByTimeAsync(5000);
    expect(count('get_codex_import_progress')).toBe(asked);

    // A second import does not start from the figures the first one left.
    container.querySelector<HTMLButtonElement>('.section-head .btn-primary')!.click();
    await settle();
    expect(bar()).not.toBeNull();
    expect(bar()?.getAttribute('aria-valuenow')).toBeNull();
    await vi.advanceTimersByTimeAsync(500);
    expect(bar()?.getAttribute('aria-valuenow')).toBe('0');
    await vi.advanceTimersByTimeAsync(2000);
    expect(bar()).toBeNull();
  });

  it('stops asking for progress when the screen goes away during an import', async () => {
    install(1000);
    render(
      <AppContext.Provider value={app}>
        <Memories />
      </AppContext.Provider>,
      container,
    );
    await settle();
    container.querySelector<HTMLButtonElement>('.section-head .btn-primary')!.click();
    await vi.advanceTimersByTimeAsync(600);
    expect(bar()).not.toBeNull();
    render(null, container);
    const asked = count('get_codex_import_progress');
    await vi.advanceTimersByTimeAsync(5000);
    expect(count('get_codex_import_progress')).toBe(asked);
  });
});
