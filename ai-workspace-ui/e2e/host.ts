// The program's browser host (`quillmoor --serve`) with a data folder of its
// own: it serves the built page and its bridge on 127.0.0.1 and prints the
// address (with a per-run token) on its first line. Dialog answers are queued
// through the bridge endpoint with a `control: dialog` message.
import { spawn, spawnSync, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { request } from 'node:http';
import { existsSync, mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const UI_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const BINARY = process.env.QUILLMOOR_BIN ?? resolve(UI_DIR, '..', 'build', 'quillmoor');
export const APP_DIR = process.env.QUILLMOOR_APP_DIR ?? resolve(UI_DIR, '..', 'build');

/**
 * Whether the program here offers the browser host. A run that names the program
 * (QUILLMOOR_BIN, as ./test.sh does) or runs in CI must have it: there a missing
 * program fails the run instead of skipping every test.
 */
export function hostAvailable(): boolean {
  const help = existsSync(BINARY) ? spawnSync(BINARY, ['--help'], { encoding: 'utf8', timeout: 20_000 }) : null;
  const available = help !== null && `${help.stdout}${help.stderr}`.includes('--serve');
  if (!available && (process.env.QUILLMOOR_BIN || process.env.CI === 'true')) {
    throw new Error(`${BINARY} is missing or has no --serve browser host; build the program first`);
  }
  return available;
}

export interface Host {
  /** The page's address; a new one after `restart`. */
  readonly url: string;
  appdata: string;
  dataDir: string;
  /** Queues the answer of the next file dialog (null: cancelled). */
  answerDialog(answer: string | string[] | null): Promise<void>;
  /** Ends the program and starts it again on the same data folder. */
  restart(): Promise<void>;
  stop(): Promise<void>;
}

interface Running {
  child: ChildProcessWithoutNullStreams;
  url: string;
}

async function launch(appdata: string): Promise<Running> {
  const child: ChildProcessWithoutNullStreams = spawn(BINARY, ['--serve', '--app-dir', APP_DIR], {
    env: { ...process.env, APPDATA: appdata, XDG_DATA_HOME: appdata },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));

  const lines = createInterface({ input: child.stdout });
  const url = await new Promise<string>((resolveUrl, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address from the host; stderr: ${stderr}`)), 30_000);
    child.once('exit', (code) => reject(new Error(`host ended early (${code}): ${stderr}`)));
    lines.on('line', (line) => {
      const address = /https?:\/\/127\.0\.0\.1:\d+\S*/.exec(line)?.[0];
      if (address) {
        clearTimeout(timer);
        resolveUrl(address);
      }
    });
  });
  return { child, url };
}

async function end(child: ChildProcessWithoutNullStreams) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((r) => child.once('exit', r));
  child.stdin.end();
  child.kill('SIGTERM');
  await ended;
}

export async function startHost(): Promise<Host> {
  // The page under test must be this build, reached through the program folder.
  const served = join(APP_DIR, 'ai-workspace-ui', 'dist', 'client', 'index.html');
  const built = join(UI_DIR, 'dist', 'client', 'index.html');
  if (!existsSync(served) || realpathSync(served) !== realpathSync(built)) {
    throw new Error(`${served} is not this build of the page (${built}); build the page, then the program`);
  }
  const appdata = mkdtempSync(join(tmpdir(), 'quillmoor-e2e-'));
  let running = await launch(appdata);
  let nextId = 1;

  return {
    get url() {
      return running.url;
    },
    appdata,
    dataDir: join(appdata, 'QuillmoorNotebook'),
    answerDialog(answer) {
      const address = new URL(running.url);
      const token = address.searchParams.get('token') ?? '';
      const body = JSON.stringify({ id: nextId++, control: 'dialog', answer });
      return new Promise((resolveAnswer, reject) => {
        const post = request(
          new URL('/__quillmoor/bridge', address.origin),
          {
            method: 'POST',
            headers: {
              'Content-Type': 'application/json',
              Authorization: `Bearer ${token}`,
              Origin: address.origin,
            },
          },
          (response) => {
            let text = '';
            response.setEncoding('utf8');
            response.on('data', (chunk) => (text += chunk));
            response.on('end', () => {
              const reply = JSON.parse(text || '{}') as { result?: unknown; error?: string };
              if (response.statusCode === 200 && reply.result === true) resolveAnswer();
              else reject(new Error(`dialog answer refused (${response.statusCode}): ${reply.error ?? text}`));
            });
          },
        );
        post.on('error', reject);
        post.end(body);
      });
    },
    async restart() {
      await end(running.child);
      running = await launch(appdata);
    },
    async stop() {
      await end(running.child);
      rmSync(appdata, { recursive: true, force: true });
    },
  };
}
