// The sign-in gate: registration while the program holds no account, sign-in
// afterwards. The program judges every field and its message is shown as is.
import { useState } from 'preact/hooks';
import { BridgeError, callEnvelope, errorMessage } from '../bridge';
import type { AuthEnvelope, AuthState } from '../types';

export function AuthGate(props: { auth: AuthState; onSignedIn: (auth: AuthState) => Promise<void> | void }) {
  const [auth, setAuth] = useState(props.auth);
  const registering = !auth.has_account;
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      const result = registering
        ? await callEnvelope('register_account', { name, email, password, remember })
        : await callEnvelope('login_account', { email, password, remember });
      setPassword('');
      if (result.state?.authenticated) await props.onSignedIn(result.state);
      else setAuth(result.state);
    } catch (reason) {
      setError(errorMessage(reason));
      // A refusal carries the account state: registration may have become sign-in.
      const state = reason instanceof BridgeError ? (reason.envelope as AuthEnvelope | undefined)?.state : undefined;
      if (state && typeof state === 'object') setAuth(state);
    } finally {
      setBusy(false);
    }
  };

  return (
    <form class="card gate-card auth-card" onSubmit={submit} aria-busy={busy} noValidate>
      <div class="auth-head">
        <span class="app-mark app-mark-large" aria-hidden="true" />
        <div>
          <h1>{registering ? '创建本机账号' : '欢迎回来'}</h1>
          <p class="muted">
            {registering ? '账号只保存在这台电脑上，用来保护你的工作笔记。' : '登录后继续你的工作笔记。'}
          </p>
        </div>
      </div>
      {registering && (
        <label class="field">
          <span>显示名称</span>
          <input
            name="name"
            value={name}
            onInput={(e) => setName(e.currentTarget.value)}
            autocomplete="nickname"
            placeholder="至少 2 个字符"
            autoFocus
          />
        </label>
      )}
      <label class="field">
        <span>邮箱</span>
        <input
          name="email"
          type="email"
          value={email}
          onInput={(e) => setEmail(e.currentTarget.value)}
          autocomplete="username"
          placeholder="name@example.com"
          autoFocus={!registering}
        />
      </label>
      <label class="field">
        <span>密码</span>
        <input
          name="password"
          type="password"
          value={password}
          onInput={(e) => setPassword(e.currentTarget.value)}
          autocomplete={registering ? 'new-password' : 'current-password'}
          placeholder={registering ? '至少 8 个字符' : ''}
        />
      </label>
      <label class="check">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.currentTarget.checked)} />
        <span>记住我（下次启动自动登录）</span>
      </label>
      {error && (
        <p class="form-error" role="alert">
          {error}
        </p>
      )}
      <button type="submit" class="btn btn-primary btn-block" disabled={busy}>
        {busy && <span class="spinner spinner-small" />}
        {registering ? (busy ? '正在创建…' : '创建账号并进入') : busy ? '正在登录…' : '登录'}
      </button>
    </form>
  );
}
