// Prompt skills (folders with a SKILL.md, copied into the program) and the
// instruction files found in the workspace folder.
import { useEffect, useState } from 'preact/hooks';
import { callEnvelope, errorMessage } from '../../bridge';
import { useApp } from '../../app/context';
import { Icon } from '../../components/Icon';
import { notify } from '../../logic/notices';
import type { SkillState } from '../../types';

/** `workspace` is the folder in force (null while not known yet). */
export function Skills(props: { workspace: string | null }) {
  const { run, confirm } = useApp();
  const [state, setState] = useState<SkillState | null>(null);
  const [loadError, setLoadError] = useState('');
  const [pending, setPending] = useState(false);

  const load = () =>
    callEnvelope('get_agent_skill_state').then(
      (next) => {
        setState(next);
        setLoadError('');
      },
      (reason) => setLoadError(errorMessage(reason)),
    );
  useEffect(() => void load(), [props.workspace]);

  const change = async (task: () => Promise<SkillState>) => {
    setPending(true);
    const next = await run(task);
    setPending(false);
    if (next) setState(next);
    return next;
  };

  const install = async () => {
    const before = new Set(state?.items.map((s) => s.id));
    const next = await change(() => callEnvelope('install_agent_skill'));
    const added = next?.items.find((s) => !before.has(s.id));
    if (added) notify('success', `已安装并启用 Skill：${added.name}`);
    else if (next && JSON.stringify(next.items) === JSON.stringify(state?.items)) notify('info', '已取消安装 Skill');
  };

  // The switch follows the hand at once; a refusal puts back what the program holds.
  const setEnabled = async (id: string, enabled: boolean) => {
    setState((s) => s && { ...s, items: s.items.map((item) => (item.id === id ? { ...item, enabled } : item)) });
    const next = await change(() => callEnvelope('set_agent_skill_enabled', { skill_id: id, enabled }));
    if (!next) await load();
  };

  const remove = async (id: string, name: string) => {
    if (await confirm(`删除 Skill“${name}”？程序中保存的副本会被删除，原文件夹不受影响。`, '删除')) {
      await change(() => callEnvelope('remove_agent_skill', id));
    }
  };

  if (loadError || !state) {
    return (
      <section class="card settings-section" aria-labelledby="agent-skills-title">
        <h2 id="agent-skills-title">Skill 与工作区指令</h2>
        {loadError ? <p class="error-text" role="alert">{`无法读取 Skill：${loadError}`}</p> : <p class="muted">正在读取…</p>}
      </section>
    );
  }

  return (
    <section class="card settings-section" aria-labelledby="agent-skills-title">
      <div class="section-head">
        <h2 id="agent-skills-title">Skill 与工作区指令</h2>
        <button type="button" class="btn btn-small" disabled={pending} onClick={() => void install()}>
          <Icon name="plus" size={15} /> 从文件夹安装…
        </button>
      </div>
      <p class="muted small">选择一个含有 SKILL.md 的文件夹，程序会复制其中的 SKILL.md。启用的 Skill 会加入助手的指令。</p>
      {state.items.length === 0 ? (
        <p class="empty small">还没有安装 Skill</p>
      ) : (
        <ul class="skill-list" aria-label="已安装的 Skill">
          {state.items.map((skill) => (
            <li class="skill-item" key={skill.id} data-skill-id={skill.id}>
              <span class="setting-text">
                <strong>{skill.name}</strong>
                <small class="muted">{skill.description}</small>
                <small class="muted skill-id" title={skill.path}>
                  {skill.id}
                </small>
              </span>
              <span class="row-buttons">
                <input
                  type="checkbox"
                  role="switch"
                  class="switch"
                  aria-label={`启用 ${skill.name}`}
                  checked={skill.enabled}
                  disabled={pending}
                  onChange={(e) => void setEnabled(skill.id, e.currentTarget.checked)}
                />
                <button
                  type="button"
                  class="icon-btn"
                  aria-label={`删除 ${skill.name}`}
                  title="删除"
                  disabled={pending}
                  onClick={() => void remove(skill.id, skill.name)}
                >
                  <Icon name="trash" size={16} />
                </button>
              </span>
            </li>
          ))}
        </ul>
      )}
      <h3 class="subhead">工作区指令文件</h3>
      {state.workspace_instructions.length === 0 ? (
        <p class="muted small" data-testid="no-instructions">
          {props.workspace ? '工作区中没有 AGENTS.md、AGENT.md 或 CLAUDE.md' : '未选择工作区文件夹'}
        </p>
      ) : (
        <ul class="instruction-list" aria-label="工作区指令文件">
          {state.workspace_instructions.map((file) => (
            <li key={file.path} title={file.path}>
              <Icon name="records" size={15} /> {file.name}
              <small class="muted">{file.path}</small>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
