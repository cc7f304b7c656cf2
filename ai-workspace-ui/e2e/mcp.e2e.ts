// `quillmoor mcp` through the official MCP client, as an AI tool uses it: with no
// program running (the server opens the notebook for each request) and with the
// program running (the server goes through its control socket), each answer
// checked against the schema the tool publishes.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { ErrorCode, McpError, type Tool } from '@modelcontextprotocol/sdk/types.js';
import { AjvJsonSchemaValidator } from '@modelcontextprotocol/sdk/validation/ajv';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { APP_DIR, startHost, type Host } from './host';
import { connectMcp, environment, mcpAvailable, programCall, type McpSession } from './mcpServer';

const READ_TOOLS = ['list_tasks', 'list_work_records', 'list_projects', 'get_memo', 'daily_report', 'search_notebook'];
const WRITE_TOOLS = [
  'add_task',
  'update_task',
  'complete_task',
  'delete_task',
  'add_work_record',
  'add_project',
  'update_project',
  'append_to_memo',
  'undo',
];
const sorted = (names: string[]) => [...names].sort();

type Structured = Record<string, any>;

/** Calls a tool and holds its structured answer against the tool's outputSchema. */
async function callChecked(client: Client, tools: Tool[], name: string, args: Record<string, unknown> = {}) {
  const result = await client.callTool({ name, arguments: args });
  expect(result.isError ?? false, `${name}: ${JSON.stringify(result.content)}`).toBe(false);
  const tool = tools.find((each) => each.name === name);
  expect(tool?.outputSchema, `${name} publishes an outputSchema`).toBeDefined();
  const check = new AjvJsonSchemaValidator().getValidator(tool!.outputSchema!)(result.structuredContent);
  expect(check.errorMessage ?? '', `${name}: ${JSON.stringify(result.structuredContent)}`).toBe('');
  expect(check.valid).toBe(true);
  return result.structuredContent as Structured;
}

/** The code of the McpError a request is refused with. */
async function refusal(request: Promise<unknown>): Promise<number> {
  try {
    await request;
  } catch (error) {
    expect(error).toBeInstanceOf(McpError);
    return (error as McpError).code;
  }
  throw new Error('the request was answered, not refused');
}

async function taskTexts(client: Client, tools: Tool[]): Promise<string[]> {
  const listed = await callChecked(client, tools, 'list_tasks', { view: 'all', limit: 500 });
  return (listed.tasks as { text: string }[]).map((task) => task.text);
}

async function stateTaskIds(env: Record<string, string>): Promise<string[]> {
  const state = (await programCall(env, 'get_state')) as { todos: { id: string }[] };
  return state.todos.map((todo) => todo.id);
}

const available = mcpAvailable();

describe.skipIf(!available)('the MCP server without the program running', () => {
  let folder: string;
  let env: Record<string, string>;
  let session: McpSession;
  let tools: Tool[];

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'quillmoor-mcp-'));
    const runtime = join(folder, 'run');
    mkdirSync(runtime, { mode: 0o700 });
    env = environment(join(folder, 'appdata'), {
      XDG_CONFIG_HOME: join(folder, 'config'),
      XDG_CACHE_HOME: join(folder, 'cache'),
      XDG_RUNTIME_DIR: runtime,
    });
    session = await connectMcp(env);
    tools = (await session.client.listTools()).tools;
  });

  afterAll(async () => {
    await session?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('negotiates its revision and introduces the notebook', async () => {
    const initialized = session.received.find((message) => 'id' in message && 'result' in message) as
      | { result: { protocolVersion: string } }
      | undefined;
    // The client asks for a later revision than the server speaks; it gets the server's.
    expect(initialized?.result.protocolVersion).toBe('2025-06-18');
    const release = JSON.parse(readFileSync(join(APP_DIR, 'version.json'), 'utf8')) as { version: string };
    expect(session.client.getServerVersion()).toMatchObject({ name: 'quillmoor', version: release.version });
    expect(session.client.getServerCapabilities()).toEqual({ tools: { listChanged: false }, resources: {} });
    const instructions = session.client.getInstructions() ?? '';
    expect(instructions).toContain('工作记事本');
    expect(instructions).toContain('undo');
  });

  it('lists every notebook tool in the full shape, read tools marked read-only', () => {
    expect(sorted(tools.map((tool) => tool.name))).toEqual(sorted([...READ_TOOLS, ...WRITE_TOOLS]));
    for (const tool of tools) {
      expect(tool.inputSchema.type, tool.name).toBe('object');
      expect(tool.outputSchema?.type, tool.name).toBe('object');
      expect(tool.title, tool.name).toBeTruthy();
      expect(tool.annotations?.readOnlyHint, tool.name).toBe(READ_TOOLS.includes(tool.name));
    }
  });

  it('answers every tool with structured content its outputSchema accepts', async () => {
    const { client } = session;
    const project = (await callChecked(client, tools, 'add_project', { name: 'MCP 项目' })).project;
    await callChecked(client, tools, 'update_project', { id: project.id, patch: { progress: 40 } });
    expect((await callChecked(client, tools, 'list_projects')).projects).toEqual(
      expect.arrayContaining([expect.objectContaining({ id: project.id, name: 'MCP 项目', progress: 40 })]),
    );
    const task = (
      await callChecked(client, tools, 'add_task', {
        text: '写周报',
        priority: '高',
        tags: ['工作'],
        project_id: project.id,
      })
    ).task;
    expect(task).toMatchObject({ text: '写周报', priority: '高', tags: ['工作'], project_id: project.id, done: false });
    await callChecked(client, tools, 'update_task', { id: task.id, patch: { text: '写周报并发送' } });
    expect((await callChecked(client, tools, 'complete_task', { id: task.id, done: true })).task).toMatchObject({
      id: task.id,
      done: true,
    });
    expect((await callChecked(client, tools, 'list_tasks', { view: 'done' })).tasks).toEqual([
      expect.objectContaining({ id: task.id, text: '写周报并发送' }),
    ]);
    await callChecked(client, tools, 'add_work_record', { content: '评审了接口', project_id: project.id });
    expect((await callChecked(client, tools, 'list_work_records', { query: '评审' })).records).toEqual([
      expect.objectContaining({ content: '评审了接口' }),
    ]);
    await callChecked(client, tools, 'append_to_memo', { text: '记得续费域名' });
    expect((await callChecked(client, tools, 'get_memo')).memo).toContain('记得续费域名');
    expect((await callChecked(client, tools, 'daily_report')).report).toContain('评审了接口');
    expect((await callChecked(client, tools, 'search_notebook', { query: '周报' })).results).toEqual(
      expect.arrayContaining([expect.objectContaining({ kind: 'task', id: task.id })]),
    );
    const deleted = await callChecked(client, tools, 'delete_task', { id: task.id });
    expect(deleted.deleted_id).toBe(task.id);
  });

  it('takes a write back with its undo token, seen by the program too', async () => {
    const { client } = session;
    const added = await callChecked(client, tools, 'add_task', { text: '要撤销的任务' });
    expect(added.undo_token).toEqual(expect.any(String));
    expect(await stateTaskIds(env)).toContain(added.task.id);
    expect((await callChecked(client, tools, 'undo', { token: added.undo_token })).undone).toBe(true);
    expect(await stateTaskIds(env)).not.toContain(added.task.id);
    expect(await taskTexts(client, tools)).not.toContain('要撤销的任务');
  });

  it('refuses unknown tools and malformed arguments, and reports a failing write as the tool error', async () => {
    const { client } = session;
    expect(await refusal(client.callTool({ name: 'no_such_tool', arguments: {} }))).toBe(ErrorCode.InvalidParams);
    expect(await refusal(client.callTool({ name: 'add_task', arguments: { priority: '高' } }))).toBe(
      ErrorCode.InvalidParams,
    );
    const failed = await client.callTool({ name: 'complete_task', arguments: { id: 'no-such-task', done: true } });
    expect(failed.isError).toBe(true);
    expect((failed.content as { type: string; text: string }[])[0]).toEqual({
      type: 'text',
      text: expect.stringMatching(/\S/),
    });
  });

  it('offers today’s report and the open tasks as resources', async () => {
    const { client } = session;
    await callChecked(client, tools, 'add_task', { text: '资源里的任务' });
    const { resources } = await client.listResources();
    expect(resources.map(({ uri, mimeType }) => ({ uri, mimeType }))).toEqual(
      expect.arrayContaining([
        { uri: 'quillmoor://report/today', mimeType: 'text/plain' },
        { uri: 'quillmoor://tasks/open', mimeType: 'application/json' },
      ]),
    );
    const report = await client.readResource({ uri: 'quillmoor://report/today' });
    expect(report.contents[0]).toMatchObject({ uri: 'quillmoor://report/today', text: expect.any(String) });
    const open = await client.readResource({ uri: 'quillmoor://tasks/open' });
    const [tasks] = open.contents;
    expect(tasks).toMatchObject({ uri: 'quillmoor://tasks/open', mimeType: 'application/json' });
    expect('text' in tasks && JSON.stringify(JSON.parse(tasks.text))).toContain('资源里的任务');
    expect(await refusal(client.readResource({ uri: 'quillmoor://nowhere' }))).toBe(-32002);
  });

  it('lists only what the permission allows', async () => {
    const { client } = session;
    const cases: [string, string[]][] = [
      ['off', []],
      ['read', READ_TOOLS],
      ['write', [...READ_TOOLS, ...WRITE_TOOLS]],
    ];
    for (const [permission, listed] of cases) {
      await programCall(env, 'update_mcp_permission', [permission]);
      const names = (await client.listTools()).tools.map((tool) => tool.name);
      expect(sorted(names), permission).toEqual(sorted(listed));
    }
    await programCall(env, 'update_mcp_permission', ['read']);
    const before = await programCall(env, 'get_state');
    await client.callTool({ name: 'add_task', arguments: { text: '只读时不该添加' } }).catch(() => undefined);
    await programCall(env, 'update_mcp_permission', ['write']);
    expect(await stateTaskIds(env)).toEqual((before as { todos: { id: string }[] }).todos.map((todo) => todo.id));
  });

  it('wrote nothing but protocol messages on its output', () => {
    expect(session.errors).toEqual([]);
    expect(session.received.every((message) => message.jsonrpc === '2.0')).toBe(true);
  });
});

describe.skipIf(!available)('the MCP server with the program running', () => {
  let host: Host;
  let env: Record<string, string>;
  let session: McpSession;
  let tools: Tool[];

  beforeAll(async () => {
    host = await startHost();
    // The host's own environment with its data folder: the same socket folder.
    env = environment(host.appdata);
    session = await connectMcp(env);
    tools = (await session.client.listTools()).tools;
  });

  afterAll(async () => {
    await session?.close();
    await host?.stop();
  });

  it('writes through the program that holds the notebook, and undoes there', async () => {
    const { client } = session;
    const added = await callChecked(client, tools, 'add_task', { text: '经由程序添加' });
    expect(await stateTaskIds(env)).toContain(added.task.id);
    expect((await callChecked(client, tools, 'undo', { token: added.undo_token })).undone).toBe(true);
    expect(await stateTaskIds(env)).not.toContain(added.task.id);
  });

  it('finds the program again after it restarts', async () => {
    const { client } = session;
    await callChecked(client, tools, 'add_task', { text: '重启之前' });
    await host.restart();
    await callChecked(client, tools, 'add_task', { text: '重启之后' });
    expect(await taskTexts(client, tools)).toEqual(expect.arrayContaining(['重启之前', '重启之后']));
    const state = (await programCall(env, 'get_state')) as { todos: { text: string }[] };
    expect(state.todos.map((todo) => todo.text)).toEqual(expect.arrayContaining(['重启之前', '重启之后']));
  });

  it('lists what the permission set in the program allows', async () => {
    await programCall(env, 'update_mcp_permission', ['read']);
    const names = (await session.client.listTools()).tools.map((tool) => tool.name);
    await programCall(env, 'update_mcp_permission', ['write']);
    expect(sorted(names)).toEqual(sorted(READ_TOOLS));
  });
});
