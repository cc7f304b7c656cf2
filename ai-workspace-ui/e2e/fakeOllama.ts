// A stand-in for a local Ollama server on 127.0.0.1: `/api/chat` answers
// with the pieces the test's script gives for the latest user message, one
// JSON object per line, as Ollama streams. An answer may be held open until
// the program closes it, to stand for a slow model.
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
  requests: OllamaRequest[];
  /** Held answers whose connection the client has closed. */
  closedHolds(): number;
  stop(): Promise<void>;
}

export async function startFakeOllama(script: (latestUser: string, request: OllamaRequest) => ScriptedAnswer): Promise<FakeOllama> {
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
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;

  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    closedHolds: () => closed,
    async stop() {
      for (const res of open) res.destroy();
      open.clear();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
