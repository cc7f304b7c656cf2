// Reading the assistant's answers. markdown-it parses the text (CommonMark
// with tables, strikethrough and bare web addresses, emphasis that works next
// to Chinese punctuation) and its tokens are folded here into a small tree of
// the few kinds the page draws. Nothing in the tree is HTML: markup a model
// writes (a <script>, an <img onerror>) stays text, and links go only to the
// web or to mail.
import markdownit, { type MarkdownIt, type Token } from 'markdown-it';
import cjkFriendly from 'markdown-it-cjk-friendly';

export type Align = 'left' | 'center' | 'right' | null;

export type MdNode =
  | { t: 'text'; v: string }
  | { t: 'code'; v: string }
  | { t: 'br' }
  | { t: 'strong' | 'em' | 's'; c: MdNode[] }
  | { t: 'link'; href: string; c: MdNode[] }
  /** A picture is never loaded; it shows as a link to its address. */
  | { t: 'image'; href: string; alt: string }
  | { t: 'p'; c: MdNode[] }
  | { t: 'h'; level: number; c: MdNode[] }
  | { t: 'pre'; lang: string; v: string }
  /** Items of a tight list hold their text directly, those of a loose one paragraphs. */
  | { t: 'ul'; items: MdNode[][] }
  | { t: 'ol'; start: number; items: MdNode[][] }
  | { t: 'quote'; c: MdNode[] }
  | { t: 'hr' }
  | { t: 'table'; align: Align[]; head: MdNode[][]; rows: MdNode[][][] };

/** Links open only to the web or mail; anything else (javascript:, data:, a relative path) stays text. */
export function safeHref(href: string): string | null {
  return /^(https?:\/\/|mailto:)/i.test(href.trim()) ? href.trim() : null;
}

let reader: MarkdownIt | undefined;

// Built on the first answer shown. A single newline inside a paragraph is a
// line break, as people expect in a chat.
function md(): MarkdownIt {
  reader ??= markdownit({ html: false, linkify: true, breaks: true }).use(cjkFriendly);
  return reader;
}

function pushNode(out: MdNode[], node: MdNode) {
  const last = out[out.length - 1];
  if (node.t === 'text' && last?.t === 'text') last.v += node.v;
  else if (node.t !== 'text' || node.v) out.push(node);
}

function plainText(tokens: Token[]): string {
  return tokens
    .map((tok) => (tok.children ? plainText(tok.children) : tok.type.endsWith('break') ? ' ' : tok.content))
    .join('');
}

function inline(tokens: Token[]): MdNode[] {
  let i = 0;
  const until = (close: string): MdNode[] => {
    const out: MdNode[] = [];
    while (i < tokens.length && tokens[i].type !== close) for (const node of one()) pushNode(out, node);
    i++;
    return out;
  };
  const one = (): MdNode[] => {
    const tok = tokens[i++];
    switch (tok.type) {
      case 'code_inline':
        return [{ t: 'code', v: tok.content }];
      case 'softbreak':
      case 'hardbreak':
        return [{ t: 'br' }];
      case 'strong_open':
        return [{ t: 'strong', c: until('strong_close') }];
      case 'em_open':
        return [{ t: 'em', c: until('em_close') }];
      case 's_open':
        return [{ t: 's', c: until('s_close') }];
      case 'link_open': {
        const href = safeHref(String(tok.attrGet('href') ?? ''));
        const c = until('link_close');
        if (!href) return c;
        return [{ t: 'link', href, c: c.length ? c : [{ t: 'text', v: href }] }];
      }
      case 'image': {
        const href = safeHref(String(tok.attrGet('src') ?? ''));
        const alt = plainText(tok.children ?? []);
        return href ? [{ t: 'image', href, alt }] : [{ t: 'text', v: alt }];
      }
      default:
        // Text, and whatever else comes along, is shown as its text.
        if (tok.nesting === 1) return until(tok.type.replace(/_open$/, '_close'));
        return tok.nesting === 0 ? [{ t: 'text', v: tok.content }] : [];
    }
  };
  return until('');
}

const ALIGN = /text-align:\s*(left|center|right)/;

function blocks(tokens: Token[]): MdNode[] {
  let i = 0;
  const until = (close: string): MdNode[] => {
    const out: MdNode[] = [];
    while (i < tokens.length && tokens[i].type !== close) for (const node of one()) pushNode(out, node);
    i++;
    return out;
  };
  const items = (close: string): MdNode[][] => {
    const out: MdNode[][] = [];
    while (i < tokens.length && tokens[i].type !== close) {
      const tok = tokens[i++];
      if (tok.type === 'list_item_open') out.push(until('list_item_close'));
    }
    i++;
    return out;
  };
  const table = (): MdNode => {
    const align: Align[] = [];
    const rows: MdNode[][][] = [];
    while (i < tokens.length && tokens[i].type !== 'table_close') {
      const tok = tokens[i++];
      if (tok.type !== 'tr_open') continue;
      const row: MdNode[][] = [];
      while (i < tokens.length && tokens[i].type !== 'tr_close') {
        const cell = tokens[i++];
        if (rows.length === 0) align.push((ALIGN.exec(String(cell.attrGet('style') ?? ''))?.[1] as Align) ?? null);
        row.push(until(cell.type.replace(/_open$/, '_close')));
      }
      i++;
      rows.push(row);
    }
    i++;
    const [head = [], ...body] = rows;
    return { t: 'table', align, head, rows: body };
  };
  const one = (): MdNode[] => {
    const tok = tokens[i++];
    switch (tok.type) {
      case 'inline':
        return inline(tok.children ?? []);
      case 'paragraph_open': {
        const c = until('paragraph_close');
        return tok.hidden ? c : [{ t: 'p', c }];
      }
      case 'heading_open':
        return [{ t: 'h', level: Number(tok.tag.slice(1)), c: until('heading_close') }];
      case 'blockquote_open':
        return [{ t: 'quote', c: until('blockquote_close') }];
      case 'bullet_list_open':
        return [{ t: 'ul', items: items('bullet_list_close') }];
      case 'ordered_list_open':
        return [{ t: 'ol', start: Number(tok.attrGet('start') ?? 1), items: items('ordered_list_close') }];
      case 'table_open':
        return [table()];
      case 'fence':
      case 'code_block': {
        const lang = md().utils.unescapeAll(tok.info).trim().split(/\s+/)[0];
        return [{ t: 'pre', lang, v: tok.content.replace(/\n$/, '') }];
      }
      case 'hr':
        return [{ t: 'hr' }];
      default:
        if (tok.nesting === 1) return until(tok.type.replace(/_open$/, '_close'));
        return tok.nesting === 0 && tok.content ? [{ t: 'p', c: [{ t: 'text', v: tok.content }] }] : [];
    }
  };
  return until('');
}

export function parseMarkdown(text: string): MdNode[] {
  return blocks(md().parse(text, {}));
}

export function parseInline(text: string): MdNode[] {
  return blocks(md().parseInline(text, {}));
}
