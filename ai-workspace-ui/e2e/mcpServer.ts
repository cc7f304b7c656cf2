// `quillmoor mcp` as an AI tool starts it: the official MCP client over stdio,
// on a data folder the test chooses. Beside it, one bridge call to the program
// (`--headless --attach`: through the running program, or opening the notebook
// itself when none runs), for what a test sets up or looks at outside MCP.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import type { JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';
import { APP_DIR, BINARY } from './host';

/**
 * Whether the program here has the `mcp` command. As for the browser host, a run
 * that names the program (QUILLMOOR_BIN) or runs in CI must have it.
 */
export function mcpAvailable(): boolean {
  const help = existsSync(BINARY) ? spawnSync(BINARY, ['--help'], { encoding: 'utf8', timeout: 20_000 }) : null;
  const available = help !== null && /\n\s+mcp\s/.test(`${help.stdout}`);
  if (!available && (process.env.QUILLMOOR_BIN || process.env.CI === 'true')) {
    throw new Error(`${BINARY} is missing or has no mcp command; build the program first`);
  }
  return available;
}

/** The test's environment with the data folder (and any other folders) pointed elsewhere. */
export function environment(appdata: string, folders: Record<string, string> = {}): Record<string, string> {
  const inherited = Object.entries(process.env).filter((entry): entry is [string, string] => entry[1] !== undefined);
  return { ...Object.fromEntries(inherited), APPDATA: appdata, XDG_DATA_HOME: appdata, ...folders };
}

export interface McpSession {
  client: Client;
  /** Every message the server sent, in order. */
  received: JSONRPCMessage[];
  /** What the client could not read (a line on stdout that is no message, say). */
  errors: Error[];
  close(): Promise<void>;
}

export async function connectMcp(env: Record<string, string>): Promise<McpSession> {
  const transport = new StdioClientTransport({
    command: BINARY,
    args: ['mcp', '--app-dir', APP_DIR],
    env,
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr?.on('data', (chunk) => (stderr += chunk));
  // The client takes the transport's onmessage for itself; each message passes here first.
  const received: JSONRPCMessage[] = [];
  let deliver: ((message: JSONRPCMessage) => void) | undefined;
  Object.defineProperty(transport, 'onmessage', {
    get: () => deliver,
    set: (handler: (message: JSONRPCMessage) => void) => {
      deliver = (message) => {
        received.push(message);
        handler(message);
      };
    },
  });
  const client = new Client({ name: 'quillmoor-e2e', version: '1.0.0' });
  const errors: Error[] = [];
  client.onerror = (error) => errors.push(error);
  try {
    await client.connect(transport);
  } catch (error) {
    throw new Error(`the MCP server did not start: ${String(error)}; stderr: ${stderr}`);
  }
  return { client, received, errors, close: () => client.close() };
}

/** One bridge call to the program; its result, or an Error with the program's message. */
export function programCall(env: Record<string, string>, call: string, args: unknown[] = []): Promise<unknown> {
  const child = spawn(BINARY, ['--headless', '--unbound', '--attach', '--app-dir', APP_DIR], {
    env,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => (stdout += chunk));
  child.stderr.on('data', (chunk) => (stderr += chunk));
  child.stdin.end(`${JSON.stringify({ id: 1, call, args })}\n`);
  return new Promise((resolveCall, reject) => {
    child.once('error', reject);
    child.once('close', (code) => {
      const line = stdout.split('\n').find((each) => each.trim() !== '');
      if (code !== 0 || !line) {
        reject(new Error(`${call}: the program ended with ${code} and no answer; stderr: ${stderr}`));
        return;
      }
      const answer = JSON.parse(line) as { result?: unknown; error?: string };
      if (answer.error !== undefined) reject(new Error(answer.error));
      else resolveCall(answer.result);
    });
  });
}
