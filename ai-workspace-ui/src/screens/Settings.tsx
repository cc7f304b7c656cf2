// Settings of the window and the notebook, and the care of its data.
import { useEffect, useState } from 'preact/hooks';
import { call, callEnvelope } from '../bridge';
import { useApp } from '../app/context';
import { DENSITIES, loadDensity, saveDensity } from '../app/density';
import { THEMES } from '../app/theme';
import { Icon } from '../components/Icon';
import { SegmentedChoice } from '../components/SegmentedChoice';
import { notify } from '../logic/notices';
import type { PublicState } from '../types';

function Toggle(props: { label: string; hint: string; checked: boolean; onChange: (value: boolean) => void }) {
  return (
    <label class="setting-row">
      <span class="setting-text">
        <strong>{props.label}</strong>
        <small class="muted">{props.hint}</small>
      </span>
      <input type="checkbox" role="switch" class="switch" checked={props.checked} onChange={(e) => props.onChange(e.currentTarget.checked)} />
    </label>
  );
}

export function SettingsScreen() {
  const { state, stateCall, run, confirm } = useApp();
  const settings = state.settings;
  const [offwork, setOffwork] = useState(settings.offwork_time);
  const [density, setDensity] = useState(loadDensity);
  useEffect(() => setOffwork(settings.offwork_time), [settings.offwork_time]);

  const update = (patch: Record<string, unknown>, label?: string) => stateCall('update_settings', [patch], label);

  // Always 24-hour "HH:MM", whatever the system's clock format.
  const saveOffwork = () => {
    const match = /^(\d{1,2})[:：](\d{2})$/.exec(offwork.trim());
    if (!match || Number(match[1]) > 23 || Number(match[2]) > 59) {
      notify('error', '下班时间请按 24 小时制填写，例如 18:30');
      setOffwork(settings.offwork_time);
      return;
    }
    const value = `${match[1].padStart(2, '0')}:${match[2]}`;
    setOffwork(value);
    if (value !== settings.offwork_time) void update({ offwork_time: value });
  };

  const backup = async () => {
    const result = await run(() => call('create_backup'), '正在备份…');
    if (result?.ok) notify('success', `已备份（${result.last_saved}）`);
  };

  const exportData = async () => {
    const done = await run(() => call('export_data'), '请在弹出的窗口中选择导出位置…');
    if (done === true) notify('success', '数据已导出');
    else if (done === false) notify('info', '已取消导出');
  };

  const restore = async () => {
    const ok = await confirm('从导出的 JSON 文件恢复会替换当前全部数据（恢复前会自动备份当前数据）。继续吗？', '选择文件恢复');
    if (!ok) return;
    // A cancelled dialog answers with the unchanged notebook, and so does a
    // file holding exactly what is there already.
    const before = JSON.stringify(state);
    const next: PublicState | undefined = await stateCall('restore_data', [], '请在弹出的窗口中选择要恢复的文件…');
    if (next && JSON.stringify(next) !== before) notify('success', '数据已恢复');
    else if (next) notify('info', '数据没有变化（未选择文件，或文件内容与当前相同）');
  };

  const diagnostics = async () => {
    const result = await run(() => callEnvelope('export_diagnostics'), '正在导出诊断包…');
    if (result?.cancelled) notify('info', '已取消导出诊断包');
    else if (result?.ok) notify('success', `诊断包已导出：${result.filename}`);
  };

  const openFolder = async () => {
    await run(() => call('open_data_folder'));
  };

  const releaseNotes = async () => {
    const opened = await run(() => call('open_release_notes'));
    if (opened === false) notify('error', '未能打开更新说明');
  };

  return (
    <section class="screen" aria-labelledby="settings-title">
      <header class="screen-head">
        <div>
          <h1 id="settings-title">设置与数据</h1>
          <p class="muted">窗口、外观和数据安全</p>
        </div>
      </header>

      <div class="settings-grid">
        <section class="card settings-section" aria-labelledby="settings-general">
          <h2 id="settings-general">常规</h2>
          <Toggle
            label="窗口置顶"
            hint="让记事本始终显示在其他窗口之上"
            checked={settings.always_on_top}
            onChange={(v) => void update({ always_on_top: v })}
          />
          <Toggle
            label="开机自动启动"
            hint="登录系统后自动打开记事本"
            checked={settings.startup_enabled}
            onChange={(v) => void update({ startup_enabled: v }, v ? '正在设置开机启动…' : undefined)}
          />
          <label class="setting-row">
            <span class="setting-text">
              <strong>下班时间</strong>
              <small class="muted">侧边栏会显示距离下班还有多久</small>
            </span>
            <input
              class="time-input"
              value={offwork}
              aria-label="下班时间"
              placeholder="18:30"
              maxLength={5}
              inputMode="numeric"
              onInput={(e) => setOffwork(e.currentTarget.value)}
              onBlur={saveOffwork}
              onKeyDown={(e) => {
                if (e.key === 'Enter') e.currentTarget.blur();
                else if (e.key === 'Escape') setOffwork(settings.offwork_time);
              }}
            />
          </label>
          <div class="setting-row">
            <span class="setting-text">
              <strong>主题</strong>
              <small class="muted">界面的配色</small>
            </span>
            <SegmentedChoice
              label="主题"
              kind="radio"
              options={THEMES}
              value={settings.theme}
              fallback="classic"
              onChange={(theme) => settings.theme !== theme && void update({ theme })}
            />
          </div>
          <div class="setting-row">
            <span class="setting-text">
              <strong>任务列表密度</strong>
              <small class="muted">紧凑时一屏能看到更多任务</small>
            </span>
            <SegmentedChoice
              label="任务列表密度"
              kind="radio"
              options={DENSITIES}
              value={density}
              onChange={(value) => {
                setDensity(value);
                saveDensity(value);
              }}
            />
          </div>
        </section>

        <section class="card settings-section" aria-labelledby="settings-data">
          <h2 id="settings-data">数据</h2>
          <p class="muted small">
            每次修改都会立即保存并保留最近的自动备份。
            {state.last_saved && <> 上次保存：{state.last_saved}</>}
          </p>
          <div class="data-actions">
            <button type="button" class="btn" onClick={() => void backup()}>
              <Icon name="backup" size={16} /> 立即备份
            </button>
            <button type="button" class="btn" onClick={() => void exportData()}>
              <Icon name="download" size={16} /> 导出数据
            </button>
            <button type="button" class="btn" onClick={() => void restore()}>
              <Icon name="upload" size={16} /> 从文件恢复
            </button>
            <button type="button" class="btn" onClick={() => void diagnostics()}>
              <Icon name="info" size={16} /> 导出诊断包
            </button>
            <button type="button" class="btn" onClick={() => void openFolder()}>
              <Icon name="folder" size={16} /> 打开数据文件夹
            </button>
            <button type="button" class="btn" onClick={() => void releaseNotes()}>
              <Icon name="records" size={16} /> 更新说明
            </button>
          </div>
          <dl class="paths">
            <dt>数据文件</dt>
            <dd title={settings.data_file}>{settings.data_file}</dd>
            <dt>备份位置</dt>
            <dd title={settings.backup_dir}>{settings.backup_dir}</dd>
          </dl>
        </section>
      </div>
    </section>
  );
}
