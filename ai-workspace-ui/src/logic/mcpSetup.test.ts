import { describe, expect, it } from 'vitest';
import { mcpSnippets } from './mcpSetup';

describe('the lines that connect an agent', () => {
  it('names the program safely in each client’s own syntax', () => {
    const [codex, claude, generic] = mcpSnippets("/opt/my apps/it's/quillmoor");
    expect(codex.text).toBe('[mcp_servers.quillmoor]\ncommand = "/opt/my apps/it\'s/quillmoor"\nargs = ["mcp"]\n');
    expect(claude.text).toBe("claude mcp add quillmoor -- '/opt/my apps/it'\\''s/quillmoor' mcp\n");
    expect(JSON.parse(generic.text)).toEqual({ mcpServers: { quillmoor: { command: "/opt/my apps/it's/quillmoor", args: ['mcp'] } } });
    expect(mcpSnippets('/usr/bin/quillmoor')[1].text).toBe('claude mcp add quillmoor -- /usr/bin/quillmoor mcp\n');
  });
});
