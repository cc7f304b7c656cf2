// The lines that connect the user's own AI agents to the notebook's MCP server
// (`quillmoor mcp`): Codex CLI's config.toml, Claude Code's command, and the
// `mcpServers` JSON other clients read.

export type McpPermission = 'off' | 'read' | 'write';

export const MCP_PERMISSIONS: { value: McpPermission; label: string }[] = [
  { value: 'off', label: '关闭' },
  { value: 'read', label: '只读' },
  { value: 'write', label: '读写' },
];

export interface McpSnippet {
  title: string;
  text: string;
}

const tomlString = (text: string) => JSON.stringify(text);
const shellWord = (text: string) => (/^[\w@%+=:,./-]+$/.test(text) ? text : `'${text.replace(/'/g, `'\\''`)}'`);

export function mcpSnippets(program: string): McpSnippet[] {
  return [
    {
      title: 'Codex CLI（~/.codex/config.toml）',
      text: `[mcp_servers.quillmoor]\ncommand = ${tomlString(program)}\nargs = ["mcp"]\n`,
    },
    { title: 'Claude Code', text: `claude mcp add quillmoor -- ${shellWord(program)} mcp\n` },
    {
      title: '其他客户端（mcpServers JSON）',
      text: `${JSON.stringify({ mcpServers: { quillmoor: { command: program, args: ['mcp'] } } }, null, 2)}\n`,
    },
  ];
}
