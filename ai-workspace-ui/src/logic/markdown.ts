// A small Markdown reader for the assistant's answers. It turns text into a
// tree of blocks and inline pieces that the page renders as elements with
// text content, never as HTML: whatever markup a model writes (a <script>, an
// <img onerror>) stays visible text.

export type Inline =
  | { t: 'text'; v: string }
  | { t: 'code'; v: string }
  | { t: 'strong'; c: Inline[] }
  | { t: 'em'; c: Inline[] }
  | { t: 'link'; href: string; c: Inline[] }
  | { t: 'br' };

export type Block =
  | { t: 'p'; c: Inline[] }
  | { t: 'h'; level: number; c: Inline[] }
  | { t: 'pre'; lang: string; v: string }
  | { t: 'ul'; items: Inline[][] }
  | { t: 'ol'; start: number; items: Inline[][] }
  | { t: 'quote'; c: Inline[] };

/** Links open only to the web or mail; anything else (javascript:, data:) stays text. */
export function safeHref(href: string): string | null {
  return /^(https?:\/\/|mailto:)/i.test(href.trim()) ? href.trim() : null;
}

const FENCE = /^\s{0,3}(```|~~~)\s*([\w+-]*)\s*$/;
const HEADING = /^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$/;
const BULLET = /^\s{0,3}[-*+]\s+(.*)$/;
const NUMBERED = /^\s{0,3}(\d{1,9})[.)]\s+(.*)$/;
const QUOTE = /^\s{0,3}>\s?(.*)$/;

export function parseMarkdown(text: string): Block[] {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const blocks: Block[] = [];
  let paragraph: string[] = [];
  const endParagraph = () => {
    if (paragraph.length) blocks.push({ t: 'p', c: parseInline(paragraph.join('\n')) });
    paragraph = [];
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const fence = FENCE.exec(line);
    if (fence) {
      endParagraph();
      const body: string[] = [];
      for (i++; i < lines.length && !lines[i].trim().startsWith(fence[1]); i++) body.push(lines[i]);
      blocks.push({ t: 'pre', lang: fence[2], v: body.join('\n') });
      continue;
    }
    if (!line.trim()) {
      endParagraph();
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      endParagraph();
      blocks.push({ t: 'h', level: heading[1].length, c: parseInline(heading[2]) });
      continue;
    }
    const bullet = BULLET.exec(line);
    const numbered = NUMBERED.exec(line);
    if (bullet || numbered) {
      endParagraph();
      const items: Inline[][] = [];
      const pattern = bullet ? BULLET : NUMBERED;
      for (; i < lines.length; i++) {
        const item = pattern.exec(lines[i]);
        if (!item) break;
        items.push(parseInline(item[item.length - 1]));
      }
      i--;
      blocks.push(bullet ? { t: 'ul', items } : { t: 'ol', start: Number(numbered![1]), items });
      continue;
    }
    const quote = QUOTE.exec(line);
    if (quote) {
      endParagraph();
      const body: string[] = [];
      for (; i < lines.length; i++) {
        const inner = QUOTE.exec(lines[i]);
        if (!inner) break;
        body.push(inner[1]);
      }
      i--;
      blocks.push({ t: 'quote', c: parseInline(body.join('\n')) });
      continue;
    }
    paragraph.push(line);
  }
  endParagraph();
  return blocks;
}

const LINK = /^\[([^\]\n]+)\]\(([^()\s]+)\)/;

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let plain = '';
  const pushText = (v: string) => {
    plain += v;
  };
  const flush = () => {
    if (plain) out.push({ t: 'text', v: plain });
    plain = '';
  };
  let i = 0;
  while (i < text.length) {
    const rest = text.slice(i);
    const ch = text[i];
    if (ch === '\n') {
      flush();
      out.push({ t: 'br' });
      i++;
      continue;
    }
    if (ch === '\\' && i + 1 < text.length && /[\\`*_[\]()#>+-]/.test(text[i + 1])) {
      pushText(text[i + 1]);
      i += 2;
      continue;
    }
    if (ch === '`') {
      const end = text.indexOf('`', i + 1);
      if (end > i + 1) {
        flush();
        out.push({ t: 'code', v: text.slice(i + 1, end) });
        i = end + 1;
        continue;
      }
    }
    if (rest.startsWith('**') || rest.startsWith('__')) {
      const mark = rest.slice(0, 2);
      const end = text.indexOf(mark, i + 2);
      if (end > i + 2) {
        flush();
        out.push({ t: 'strong', c: parseInline(text.slice(i + 2, end)) });
        i = end + 2;
        continue;
      }
    }
    // Underscores inside a word (snake_case) are no emphasis.
    const wordBefore = ch === '_' && i > 0 && /\w/.test(text[i - 1]);
    if ((ch === '*' || ch === '_') && !wordBefore && text[i + 1] && !/\s/.test(text[i + 1])) {
      const end = text.indexOf(ch, i + 1);
      const wordAfter = ch === '_' && end > 0 && /\w/.test(text[end + 1] ?? '');
      if (end > i + 1 && !/\s/.test(text[end - 1]) && !wordAfter) {
        flush();
        out.push({ t: 'em', c: parseInline(text.slice(i + 1, end)) });
        i = end + 1;
        continue;
      }
    }
    if (ch === '[') {
      const link = LINK.exec(rest);
      const href = link && safeHref(link[2]);
      if (link && href) {
        flush();
        out.push({ t: 'link', href, c: parseInline(link[1]) });
        i += link[0].length;
        continue;
      }
    }
    pushText(ch);
    i++;
  }
  flush();
  return out;
}
