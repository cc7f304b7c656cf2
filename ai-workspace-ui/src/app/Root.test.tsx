// @vitest-environment happy-dom
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PublicState } from '../types';
import { Root } from './Root';

const baseState = (): PublicState => ({
  schema_version: 2,
  user: { id: 'u', name: '小林', avatar: '', created_at: '', updated_at: '' },
  memo: '旧备忘',
  todos: [],
  work_records: [],
  last_saved: '2026-07-31 09:00:00',
  settings: { always_on_top: false, startup_enabled: false, offwork_time: '18:30', theme: 'classic', data_file: '', backup_dir: '' },
  work_status_options: ['热血打工中', '陷入牛思'],
  current_work_status: '热血打工中',
  current_status_image: '',
  projects: [],
  focus_sessions: [],
  metrics: { total: 0, completed: 0, pending: 0 },
});

const signedIn = { authenticated: true, has_account: true, user: { id: 'a', name: '小林', email: 'lin@example.com', created_at: '', last_login_at: '', avatar: '' } };

let container: HTMLElement;

beforeEach(() => {
  container = document.createElement('div');
  document.body.appendChild(container);
});

afterEach(() => {
  render(null, container);
  container.remove();
  document.body.innerHTML = '';
  delete window.quillmoor;
  vi.useRealTimers();
});

const text = () => document.body.textContent ?? '';

function typeInto(element: HTMLInputElement | HTMLTextAreaElement, value: string) {
  element.value = value;
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('page start-up', () => {
  it('explains itself when opened without the program', async () => {
    vi.useFakeTimers();
    render(<Root />, container);
    await vi.advanceTimersByTimeAsync(6000);
    expect(container.querySelector('[data-testid="no-bridge"]')?.textContent).toContain('未连接到Quillmoor记事本程序');
  });

  it('shows the registration form when the program holds no account', async () => {
    window.quillmoor = { api: { get_auth_state: async () => ({ authenticated: false, has_account: false, user: null }) } };
    render(<Root />, container);
    await vi.waitFor(() => expect(text()).toContain('创建本机账号'));
    expect(container.querySelector('input[type="password"]')).not.toBeNull();
  });

  it('shows the failure message of the first call', async () => {
    window.quillmoor = { api: { get_auth_state: () => Promise.reject('账号文件无法读取') } };
    render(<Root />, container);
    await vi.waitFor(() => expect(text()).toContain('账号文件无法读取'));
  });

  it('shows a refused sign-in with the program message and keeps the gate', async () => {
    window.quillmoor = {
      api: {
        get_auth_state: async () => ({ authenticated: false, has_account: true, user: null }),
        login_account: async () => ({ ok: false, error: '邮箱或密码不正确', state: { authenticated: false, has_account: true, user: null } }),
      },
    };
    render(<Root />, container);
    await vi.waitFor(() => expect(container.querySelector('form')).not.toBeNull());
    container.querySelector('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(container.querySelector('[role="alert"]')?.textContent).toBe('邮箱或密码不正确'));
  });
  it('turns registration into sign-in when the program already holds an account', async () => {
    window.quillmoor = {
      api: {
        get_auth_state: async () => ({ authenticated: false, has_account: false, user: null }),
        register_account: async () => ({
          ok: false,
          error: '本机已存在账号，请直接登录',
          state: { authenticated: false, has_account: true, user: null },
        }),
      },
    };
    render(<Root />, container);
    await vi.waitFor(() => expect(text()).toContain('创建本机账号'));
    container.querySelector('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(text()).toContain('欢迎回来'));
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('本机已存在账号，请直接登录');
  });
});

describe('signed-in page', () => {
  async function open(api: Record<string, (...args: any[]) => unknown>) {
    window.quillmoor = { api: { get_auth_state: async () => signedIn, get_state: async () => baseState(), ...api } };
    render(<Root />, container);
    await vi.waitFor(() => expect(container.querySelector('#new-task-input')).not.toBeNull());
  }

  it('shows a refused edit with the program message', async () => {
    await open({ add_todo: () => Promise.reject(new Error('任务内容不能为空')) });
    container.querySelector('form.add-bar')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(document.querySelector('.notice-error')?.textContent).toContain('任务内容不能为空'));
  });

  it('sends the last memo keystrokes when the page is hidden away', async () => {
    const saved: string[] = [];
    await open({
      save_memo: async (memo: string) => {
        saved.push(memo);
        return { ...baseState(), memo };
      },
    });
    const nav = [...container.querySelectorAll<HTMLButtonElement>('.nav-item')].find((b) => b.textContent?.includes('备忘录'))!;
    nav.click();
    await vi.waitFor(() => expect(container.querySelector('textarea')).not.toBeNull());
    typeInto(container.querySelector('textarea')!, '旧备忘，再补一句');
    expect(saved).toEqual([]); // still waiting for typing to pause
    window.dispatchEvent(new Event('pagehide'));
    expect(saved).toEqual(['旧备忘，再补一句']);
  });
});
