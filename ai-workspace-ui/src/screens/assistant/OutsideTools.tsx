// What the user's own AI agents (Codex CLI, Claude Code, …) may do with the
// notebook through its MCP server, and the lines that connect them.
import { useEffect, useState } from 'preact/hooks';
import { call, errorMessage } from '../../bridge';
import { useApp } from '../../app/context';
import { Icon } from '../../components/Icon';
import { SegmentedChoice } from '../../components/SegmentedChoice';
import { copyText } from '../../logic/clipboard';
import { MCP_PERMISSIONS, mcpSnippets, type McpPermission } from '../../logic/mcpSetup';
import { notify } from '../../logic/notices';

const EXPLAINED: Record<McpPermission, string> = {
  off: 'AI 工具看不到任何笔记本工具。',
  read: 'AI 工具只能读取任务、记录、项目、备忘录和日报。',
  write: 'AI 工具可以读取和修改；它们的客户端会在每次调用前征求你的同意，每次修改都能在这里撤销。',
};

export function OutsideTools() {
  const { run } = useApp();
  const [settings, setSettings] = useState<{ permission: McpPermission; program: string } | null>(null);
  const [loadError, setLoadError] = useState('');

  useEffect(() => {
    call('get_mcp_settings').then(
      (next) => setSettings(next),
      (reason) => setLoadError(errorMessage(reason)),
    );
  }, []);

  const choose = async (permission: McpPermission) => {
    const next = await run(() => call('update_mcp_permission', permission));
    if (next) setSettings(next);
  };

  return (
    <section class="card settings-section" aria-labelledby="outside-tools-title">
      <h2 id="outside-tools-title">外部 AI 工具</h2>
      <p class="muted small">让 Codex CLI、Claude Code 等 AI 工具通过 MCP 读取和更新这本笔记本。</p>
      {!settings ? (
        loadError ? <p class="error-text" role="alert">{`无法读取设置：${loadError}`}</p> : <p class="muted">正在读取…</p>
      ) : (
        <>
          <div class="setting-row">
            <span class="setting-text">
              <strong>权限</strong>
              <small class="muted">{EXPLAINED[settings.permission]}</small>
            </span>
            <SegmentedChoice
              label="外部 AI 工具的权限"
              kind="radio"
              options={MCP_PERMISSIONS}
              value={settings.permission}
              onChange={(permission) => permission !== settings.permission && void choose(permission)}
            />
          </div>
          {mcpSnippets(settings.program).map((snippet) => (
            <div class="mcp-snippet" key={snippet.title}>
              <div class="section-head">
                <h3 class="subhead">{snippet.title}</h3>
                <button
                  type="button"
                  class="icon-btn"
                  aria-label={`复制 ${snippet.title}`}
                  title="复制"
                  onClick={() =>
                    void copyText(snippet.text).then(
                      () => notify('success', '已复制'),
                      () => notify('error', '复制失败'),
                    )
                  }
                >
                  <Icon name="copy" size={15} />
                </button>
              </div>
              <pre>
                <code>{snippet.text}</code>
              </pre>
            </div>
          ))}
        </>
      )}
    </section>
  );
}
