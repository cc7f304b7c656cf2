// Work statuses: switch, add one of your own with a picture, remove.
import { useState } from 'preact/hooks';
import { useApp } from '../app/context';
import { Icon } from '../components/Icon';
import { notify } from '../logic/notices';
import { DEFAULT_STATUSES } from '../types';

export function StatusScreen() {
  const { state, stateCall, confirm } = useApp();
  const [name, setName] = useState('');

  const add = async (event: Event) => {
    event.preventDefault();
    const before = JSON.stringify(state);
    const next = await stateCall('add_work_status', [name.trim()], '请在弹出的窗口中选择状态图片…');
    // A cancelled picture dialog answers the notebook unchanged.
    if (next && JSON.stringify(next) === before) notify('info', '已取消选择图片，状态未添加');
    else if (next && next.work_status_options.includes(name.trim())) setName('');
  };

  const remove = async (status: string) => {
    if (await confirm(`删除状态“${status}”？它的图片也会一并删除。`, '删除')) void stateCall('remove_work_status', [status]);
  };

  return (
    <section class="screen" aria-labelledby="status-title">
      <header class="screen-head">
        <div>
          <h1 id="status-title">工作状态</h1>
          <p class="muted">给此刻的自己配一张图</p>
        </div>
      </header>
      <div class="status-hero card">
        {state.current_status_image ? (
          <img class="status-hero-picture" src={state.current_status_image} alt={state.current_work_status} data-testid="status-image" />
        ) : (
          <div class="status-hero-picture status-picture-empty" aria-hidden="true">
            <Icon name="image" size={40} />
          </div>
        )}
        <div>
          <p class="muted">当前状态</p>
          <p class="status-hero-name" data-testid="current-status">
            {state.current_work_status}
          </p>
        </div>
      </div>
      <ul class="status-options" aria-label="全部状态">
        {state.work_status_options.map((option) => {
          const current = option === state.current_work_status;
          const builtIn = (DEFAULT_STATUSES as readonly string[]).includes(option);
          return (
            <li key={option} class={`status-option card ${current ? 'current' : ''}`}>
              <button
                type="button"
                class="status-option-main"
                aria-pressed={current}
                onClick={() => !current && void stateCall('set_work_status', [option])}
              >
                <span class="status-dot" />
                <span>{option}</span>
                {builtIn && <span class="chip">内置</span>}
              </button>
              {!builtIn && (
                <button type="button" class="icon-btn danger" aria-label={`删除状态 ${option}`} title="删除" onClick={() => void remove(option)}>
                  <Icon name="trash" size={16} />
                </button>
              )}
            </li>
          );
        })}
      </ul>
      <form class="card inline-form" onSubmit={add}>
        <label class="field grow">
          <span>新状态</span>
          <input
            value={name}
            onInput={(e) => setName(e.currentTarget.value)}
            onKeyDown={(e) => e.key === 'Escape' && setName('')}
            placeholder="例如：会议连轴转"
            aria-label="新状态名称"
          />
        </label>
        <button type="submit" class="btn btn-primary">
          <Icon name="image" size={16} /> 选择图片并添加
        </button>
      </form>
      <p class="muted hint">添加已有的状态名称会为它换一张新图片；两个内置状态不能删除。</p>
    </section>
  );
}
