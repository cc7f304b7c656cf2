// A stand-in for a local Ollama server on 127.0.0.1: `/api/chat` answers
// with the pieces the test's script gives for the latest user message, one
// JSON object per line, as Ollama streams, and `/api/tags` lists its models.
// An answer may be held open until the program closes it, to stand for a slow
// model; the server may go down and come back on the same port.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface ScriptedAnswer {
  pieces: string[];
  /** Keep the response open after the pieces until the client goes away. */
  hold?: boolean;
}

export interface OllamaRequest {
  model: string;
  stream: boolean;
  messages: { role: string; content: string; images?: string[] }[];
}

export interface FakeOllama {
  url: string;
  port: number;
  requests: OllamaRequest[];
  /** The models `/api/tags` lists. */
  models: string[];
  /** Held answers whose connection the client has closed. */
  closedHolds(): number;
  /** Stops listening: connections are refused until `up`. */
  down(): Promise<void>;
  /** Listens again on the same port. */
  up(): Promise<void>;
  stop(): Promise<void>;
}

export interface FakeOllamaOptions {
  models?: string[];
  /** A port of its own choosing; by default any free one. */
  port?: number;
}

export async function startFakeOllama(
  script: (latestUser: string, request: OllamaRequest) => ScriptedAnswer,
  options: FakeOllamaOptions = {},
): Promise<FakeOllama> {
  const models = [...(options.models ?? ['fake-model'])];
  const requests: OllamaRequest[] = [];
  const open = new Set<ServerResponse>();
  let closed = 0;

  const line = (model: string, content: string, done: boolean) =>
    `${JSON.stringify({ model, created_at: new Date().toISOString(), message: { role: 'assistant', content }, done })}\n`;

  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      if (req.method === 'GET' && req.url === '/api/tags') {
        const tags = models.map((name) => ({ name, model: name, modified_at: new Date().toISOString(), size: 1, digest: name }));
        res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ models: tags }));
        return;
      }
      if (req.method !== 'POST' || req.url !== '/api/chat') {
        res.writeHead(404).end();
        return;
      }
      const request = JSON.parse(body) as OllamaRequest;
      requests.push(request);
      const latest = [...request.messages].reverse().find((m) => m.role === 'user')?.content ?? '';
      const answer = script(latest, request);
      res.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
      if (!request.stream) {
        res.end(JSON.stringify({ model: request.model, message: { role: 'assistant', content: answer.pieces.join('') }, done: true }));
        return;
      }
      for (const piece of answer.pieces) res.write(line(request.model, piece, false));
      if (answer.hold) {
        open.add(res);
        res.on('close', () => {
          if (open.delete(res)) closed++;
        });
        return;
      }
      res.end(line(request.model, '', true));
    });
  });
  const listen = (at: number) =>
    new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(at, '127.0.0.1', () => {
        server.off('error', reject);
        resolve();
      });
    });
  const close = async () => {
    if (!server.listening) return;
    for (const res of open) res.destroy();
    open.clear();
    server.closeAllConnections();
    await new Promise<void>((resolve) => server.close(() => resolve()));
  };
  await listen(options.port ?? 0);
  const { port } = server.address() as AddressInfo;

  return {
    url: `http://127.0.0.1:${port}`,
    port,
    requests,
    models,
    closedHolds: () => closed,
    down: close,
    up: () => listen(port),
    stop: close,
  };
}
