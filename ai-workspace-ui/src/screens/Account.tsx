// The account: picture, display name, password, sign-out.
import { useState } from 'preact/hooks';
import { callEnvelope, errorMessage } from '../bridge';
import { useApp } from '../app/context';
import { Avatar } from '../components/Avatar';
import { Icon } from '../components/Icon';
import { notify } from '../logic/notices';
import type { CallArgs } from '../calls';

type AccountCall = 'update_account' | 'logout_account' | 'choose_account_avatar' | 'remove_account_avatar';

export function AccountScreen() {
  const { auth, setAuth, run, confirm } = useApp();
  const user = auth.user;
  const [name, setName] = useState(user?.name ?? '');
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [again, setAgain] = useState('');
  const [formError, setFormError] = useState('');

  const envelope = <K extends AccountCall>(name: K, args: CallArgs<K>, label?: string) =>
    run(async () => {
      const result = await callEnvelope(name, ...args);
      if (result.state) setAuth(result.state);
      return result;
    }, label);

  const saveName = async (event: Event) => {
    event.preventDefault();
    const result = await envelope('update_account', [{ name: name.trim() }]);
    if (result?.ok) notify('success', '显示名称已更新');
  };

  const changePassword = async (event: Event) => {
    event.preventDefault();
    setFormError('');
    if (next !== again) {
      setFormError('两次输入的新密码不一致');
      return;
    }
    try {
      const result = await callEnvelope('update_account', {
        name: '',
        current_password: current,
        new_password: next,
      });
      if (result.state) setAuth(result.state);
      setCurrent('');
      setNext('');
      setAgain('');
      notify('success', '密码已修改');
    } catch (reason) {
      setFormError(errorMessage(reason));
    }
  };

  const chooseAvatar = async () => {
    const before = user?.avatar;
    const result = await envelope('choose_account_avatar', [], '请在弹出的窗口中选择头像图片…');
    if (result?.ok && result.state?.user?.avatar === before) notify('info', '已取消选择头像');
  };

  const signOut = async () => {
    if (await confirm('退出登录？下次需要重新输入密码。', '退出登录')) await envelope('logout_account', []);
  };

  if (!user) return null;

  return (
    <section class="screen" aria-labelledby="account-title">
      <header class="screen-head">
        <div>
          <h1 id="account-title">账号</h1>
          <p class="muted">本机账号，仅保存在这台电脑上</p>
        </div>
        <button type="button" class="btn" onClick={() => void signOut()}>
          <Icon name="logout" size={16} /> 退出登录
        </button>
      </header>

      <div class="card account-card">
        <Avatar src={user.avatar} name={user.name} size={72} />
        <div class="account-info">
          <strong class="account-name">{user.name}</strong>
          <span class="muted">{user.email}</span>
          <span class="muted small">
            注册于 {user.created_at} · 最近登录 {user.last_login_at}
          </span>
          <div class="account-actions">
            <button
              type="button"
              class="btn btn-small"
              onClick={() => void chooseAvatar()}
            >
              <Icon name="image" size={14} /> 更换头像
            </button>
            {user.avatar && (
              <button type="button" class="btn btn-small btn-ghost" onClick={() => void envelope('remove_account_avatar', [])}>
                移除头像
              </button>
            )}
          </div>
        </div>
      </div>

      <div class="settings-grid">
        <form class="card settings-section" onSubmit={saveName}>
          <h2>显示名称</h2>
          <label class="field">
            <span>名称</span>
            <input value={name} onInput={(e) => setName(e.currentTarget.value)} autocomplete="nickname" aria-label="显示名称" />
          </label>
          <button type="submit" class="btn btn-primary" disabled={!name.trim() || name.trim() === user.name}>
            保存名称
          </button>
        </form>

        <form class="card settings-section" onSubmit={changePassword}>
          <h2>修改密码</h2>
          <input type="text" name="username" autocomplete="username" value={user.email} hidden readOnly />
          <label class="field">
            <span>当前密码</span>
            <input type="password" value={current} onInput={(e) => setCurrent(e.currentTarget.value)} autocomplete="current-password" />
          </label>
          <label class="field">
            <span>新密码</span>
            <input type="password" value={next} onInput={(e) => setNext(e.currentTarget.value)} autocomplete="new-password" placeholder="至少 8 个字符" />
          </label>
          <label class="field">
            <span>确认新密码</span>
            <input type="password" value={again} onInput={(e) => setAgain(e.currentTarget.value)} autocomplete="new-password" />
          </label>
          {formError && (
            <p class="form-error" role="alert">
              {formError}
            </p>
          )}
          <button type="submit" class="btn btn-primary" disabled={!next}>
            修改密码
          </button>
        </form>
      </div>
    </section>
  );
}
