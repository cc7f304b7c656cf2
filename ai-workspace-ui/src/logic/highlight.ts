// Colours for the code in the assistant's answers. A few rules per language
// cut the code into pieces (comment, string, keyword …) and the page draws
// each piece as a span holding its text. That is enough for reading an answer
// and far smaller than a full highlighter; a language's rules are built the
// first time a block in that language is shown.

export type HlKind =
  | 'comment'
  | 'string'
  | 'number'
  | 'keyword'
  | 'literal'
  | 'type'
  | 'builtin'
  | 'title'
  | 'meta'
  | 'variable'
  | 'property'
  | 'tag'
  | 'attr'
  | 'addition'
  | 'deletion'
  | 'strong'
  | 'emphasis';

/** A run of code; `kind` is null for text drawn in the block's own colour. */
export interface HlPiece {
  kind: HlKind | null;
  text: string;
}

// 'word' pieces are identifiers, coloured by the language's word lists.
type Rule = [kind: HlKind | 'word', pattern: RegExp, inside?: () => Lang];

interface Lang {
  /** Tried at each place in this order; the patterns hold no capturing groups. */
  rules: Rule[];
  keyword?: string;
  literal?: string;
  type?: string;
  builtin?: string;
  /** A word before "(" is a function name, a capitalised one a type. */
  calls?: boolean;
  ignoreCase?: boolean;
}

interface Compiled {
  lang: Lang;
  re: RegExp;
  words: Map<string, HlKind>;
}

// Unclosed comments and strings run to the end of the block.
const C_COMMENT = /\/\/.*|\/\*[\s\S]*?(?:\*\/|(?![\s\S]))/;
const HASH_COMMENT = /#.*/;
const DQ = /"(?:[^"\\\n]|\\.)*"?/;
const SQ = /'(?:[^'\\\n]|\\.)*'?/;
const NUMBER = /\b(?:0[xXbBoO][\da-fA-F_]+|\d[\d_]*(?:\.\d[\d_]*)?(?:[eE][+-]?\d+)?)\w*/;
const WORD = /[A-Za-z_]\w*/;

function script(ts: boolean): Lang {
  return {
    rules: [
      ['comment', C_COMMENT],
      ['string', /`(?:[^`\\]|\\[\s\S])*`?/],
      ['string', DQ],
      ['string', SQ],
      ['meta', /@[A-Za-z_$][\w$.]*/],
      ['number', NUMBER],
      ['word', /[A-Za-z_$][\w$]*/],
    ],
    keyword:
      'break case catch class const continue debugger default delete do else export extends finally for function if import in instanceof let new return super switch this throw try typeof var void while with yield async await of static as from' +
      (ts ? ' interface type enum implements private protected public readonly abstract declare namespace keyof infer is satisfies override' : ''),
    literal: 'true false null undefined NaN Infinity',
    type: ts ? 'string number boolean any unknown never object symbol bigint' : '',
    builtin: 'console window document globalThis Math JSON Object Array String Number Promise Error Map Set require module',
    calls: true,
  };
}

const C_KEYWORDS =
  'auto break case const continue default do else enum extern for goto if inline register restrict return sizeof static struct switch typedef union volatile while';
const C_TYPES = 'char double float int long short signed unsigned void bool _Bool size_t ssize_t int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t uint64_t';

function cFamily(cpp: boolean): Lang {
  return {
    rules: [
      ['comment', C_COMMENT],
      ['meta', /#[ \t]*[A-Za-z]+.*/],
      ['string', /(?:u8|[uUL])?"(?:[^"\\\n]|\\.)*"?/],
      ['string', /'(?:[^'\\\n]|\\.){1,4}'/],
      ['number', NUMBER],
      ['word', WORD],
    ],
    keyword:
      C_KEYWORDS +
      (cpp
        ? ' alignas alignof catch class constexpr consteval const_cast decltype delete dynamic_cast explicit export final friend mutable namespace new noexcept operator override private protected public reinterpret_cast static_assert static_cast template this thread_local throw try typeid typename using virtual co_await co_return co_yield concept requires'
        : ''),
    literal: 'true false NULL nullptr',
    type: C_TYPES + (cpp ? ' wchar_t char8_t char16_t char32_t std string vector map unique_ptr shared_ptr' : ''),
    builtin: 'printf scanf malloc free memcpy strlen' + (cpp ? ' cout cin endl move' : ''),
    calls: true,
  };
}

const TAG_INSIDE = (): Lang => ({
  rules: [
    ['tag', /^<\/?[\w:.-]+|\/?>$/],
    ['string', /"[^"]*"?|'[^']*'?/],
    ['attr', /[^\s"'=<>/]+/],
  ],
});

const LANGS: Record<string, () => Lang> = {
  javascript: () => script(false),
  typescript: () => script(true),
  python: () => ({
    rules: [
      ['comment', HASH_COMMENT],
      ['string', /[rRbBuUfF]{0,2}(?:"""[\s\S]*?(?:"""|(?![\s\S]))|'''[\s\S]*?(?:'''|(?![\s\S]))|"(?:[^"\\\n]|\\.)*"?|'(?:[^'\\\n]|\\.)*'?)/],
      ['meta', /@[\w.]+/],
      ['number', NUMBER],
      ['word', WORD],
    ],
    keyword:
      'and as assert async await break class continue def del elif else except finally for from global if import in is lambda nonlocal not or pass raise return try while with yield match case',
    literal: 'True False None',
    builtin: 'print len range int str float list dict set tuple open self super isinstance enumerate zip map filter sorted type input abs min max sum any all',
    calls: true,
  }),
  json: () => ({
    rules: [
      ['comment', C_COMMENT],
      ['property', /"(?:[^"\\\n]|\\.)*"(?=\s*:)/],
      ['string', DQ],
      ['number', /-?\b\d+(?:\.\d+)?(?:[eE][+-]?\d+)?\b/],
      ['word', WORD],
    ],
    literal: 'true false null',
  }),
  bash: () => ({
    rules: [
      ['meta', /^#!.*/],
      ['comment', /(?<![^\s;|&(])#.*/],
      ['string', /"(?:[^"\\]|\\[\s\S])*"?/],
      ['string', /'[^']*'?/],
      ['variable', /\$(?:\{[^}\n]*\}?|\w+|[@#?$!*\-])/],
      ['attr', /(?<![\w-])--?[A-Za-z][\w-]*/],
      ['number', /\b\d+\b/],
      ['word', /[A-Za-z_][\w-]*/],
    ],
    keyword: 'if then else elif fi for while until do done case esac in function return local export select break continue declare readonly',
    builtin:
      'echo cd read printf set unset source exit test eval exec alias pwd ls cat grep sed awk mkdir rm cp mv chmod chown curl wget git npm npx node pip python python3 sudo apt apt-get brew make cmake tar ssh kill touch find xargs sort head tail which docker',
  }),
  c: () => cFamily(false),
  cpp: () => cFamily(true),
  java: () => ({
    rules: [
      ['comment', C_COMMENT],
      ['meta', /@\w+/],
      ['string', /"""[\s\S]*?(?:"""|(?![\s\S]))/],
      ['string', DQ],
      ['string', /'(?:[^'\\\n]|\\.){1,6}'/],
      ['number', NUMBER],
      ['word', WORD],
    ],
    keyword:
      'abstract assert break case catch class const continue default do else enum extends final finally for goto if implements import instanceof interface native new package private protected public return static strictfp super switch synchronized this throw throws transient try volatile while var record sealed permits yield',
    literal: 'true false null',
    type: 'boolean byte char double float int long short void',
    calls: true,
  }),
  go: () => ({
    rules: [
      ['comment', C_COMMENT],
      ['string', /`[^`]*`?/],
      ['string', DQ],
      ['string', /'(?:[^'\\\n]|\\.)+'/],
      ['number', NUMBER],
      ['word', WORD],
    ],
    keyword:
      'break case chan const continue default defer else fallthrough for func go goto if import interface map package range return select struct switch type var',
    literal: 'true false nil iota',
    type: 'bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune string uint uint8 uint16 uint32 uint64 uintptr any',
    builtin: 'append cap close copy delete len make new panic print println recover',
    calls: true,
  }),
  rust: () => ({
    rules: [
      ['comment', C_COMMENT],
      ['meta', /#!?\[[^\]\n]*\]?/],
      ['string', /b?r#*"[\s\S]*?(?:"#*|(?![\s\S]))/],
      ['string', /b?"(?:[^"\\]|\\[\s\S])*"?/],
      ['string', /b?'(?:[^'\\\n]|\\[^'\n]*)'/],
      ['meta', /'[A-Za-z_]\w*/],
      ['builtin', /[A-Za-z_]\w*!(?!=)/],
      ['number', NUMBER],
      ['word', WORD],
    ],
    keyword:
      'as async await break const continue crate dyn else enum extern fn for if impl in let loop match mod move mut pub ref return self Self static struct super trait type unsafe use where while',
    literal: 'true false None Some Ok Err',
    type: 'i8 i16 i32 i64 i128 isize u8 u16 u32 u64 u128 usize f32 f64 bool char str',
    calls: true,
  }),
  sql: () => ({
    rules: [
      ['comment', /--.*|\/\*[\s\S]*?(?:\*\/|(?![\s\S]))/],
      ['string', /'(?:[^']|'')*'?/],
      ['variable', /"[^"\n]*"?|`[^`\n]*`?/],
      ['number', NUMBER],
      ['word', WORD],
    ],
    keyword:
      'select from where and or not insert into values update set delete create table drop alter add column index primary key foreign references join inner left right outer full cross on as group by order having limit offset union all distinct case when then else end is like in between exists if begin commit rollback transaction view with returning default unique check constraint asc desc cascade truncate replace grant revoke database schema use show describe explain',
    literal: 'true false null',
    type: 'int integer bigint smallint tinyint varchar char text date datetime timestamp boolean bool decimal numeric float double real serial blob json uuid',
    builtin: 'count sum avg min max coalesce now cast concat substring lower upper length round',
    ignoreCase: true,
  }),
  xml: () => ({
    rules: [
      ['comment', /<!--[\s\S]*?(?:-->|(?![\s\S]))/],
      ['meta', /<![A-Za-z][^>]*>?|<\?[\s\S]*?(?:\?>|(?![\s\S]))/],
      ['tag', /<\/?[A-Za-z][\w:.-]*(?:"[^"]*"|'[^']*'|[^'">])*>?/, TAG_INSIDE],
      ['literal', /&(?:#\d+|#x[\da-fA-F]+|\w+);/],
    ],
  }),
  css: () => ({
    rules: [
      ['comment', /\/\*[\s\S]*?(?:\*\/|(?![\s\S]))/],
      ['string', DQ],
      ['string', SQ],
      ['keyword', /@[\w-]+|!important\b/],
      ['number', /#[\da-fA-F]{3,8}(?![\w-])|-?(?:\d+\.?\d*|\.\d+)(?:%|[a-zA-Z]+)?/],
      // a name before a value that ends the line or the declaration, not a:hover {
      ['property', /--?[A-Za-z][\w-]*(?=\s*:)|[A-Za-z][\w-]*(?=[ \t]*:[^;{}\n]{0,200}(?:[;}]|$))/],
      ['title', /[.#][A-Za-z_-][\w-]*/],
      ['word', /[A-Za-z_-][\w-]*/],
    ],
  }),
  yaml: () => ({
    rules: [
      ['comment', /(?<!\S)#.*/],
      ['meta', /^(?:---|\.\.\.)(?=\s|$)|(?<!\S)(?:[&*][\w-]+|!!?[\w-]+)/],
      ['property', /[\w./](?<=^[ \t]*(?:-[ \t]+)?.)[\w./-]*(?:[ \t]+[\w./-]+)*(?=[ \t]*:(?:[ \t]|$))/],
      ['string', DQ],
      ['string', /'(?:[^'\n]|'')*'?/],
      ['number', /(?<![\w.-])[-+]?\d[\d_.]*(?:[eE][+-]?\d+)?(?![\w.-])/],
      ['word', WORD],
    ],
    literal: 'true false null yes no True False TRUE FALSE Null NULL',
  }),
  markdown: () => ({
    rules: [
      ['meta', /^[ \t]*(?:```|~~~).*/],
      ['title', /^#{1,6}[ \t].*/],
      ['comment', /^[ \t]*>.*/],
      ['keyword', /^[ \t]*(?:[-*+]|\d+[.)])(?=[ \t])/],
      ['string', /`[^`\n]+`/],
      ['strong', /\*\*[^*\n]+\*\*|__[^_\n]+__/],
      ['emphasis', /\*[^*\s][^*\n]*\*/],
      ['variable', /!?\[[^\]\n]{0,300}\]\([^)\n]{0,500}\)/],
    ],
  }),
  diff: () => ({
    rules: [
      ['meta', /^(?:diff |index |@@|\+\+\+ |--- ).*/],
      ['addition', /^[+>].*/],
      ['deletion', /^[-<].*/],
    ],
  }),
};

const ALIASES: Record<string, string> = {
  js: 'javascript',
  jsx: 'javascript',
  mjs: 'javascript',
  cjs: 'javascript',
  node: 'javascript',
  ts: 'typescript',
  tsx: 'typescript',
  py: 'python',
  python3: 'python',
  jsonc: 'json',
  json5: 'json',
  sh: 'bash',
  shell: 'bash',
  zsh: 'bash',
  console: 'bash',
  shellsession: 'bash',
  h: 'c',
  'c++': 'cpp',
  cc: 'cpp',
  cxx: 'cpp',
  hpp: 'cpp',
  golang: 'go',
  rs: 'rust',
  mysql: 'sql',
  postgresql: 'sql',
  postgres: 'sql',
  sqlite: 'sql',
  html: 'xml',
  htm: 'xml',
  xhtml: 'xml',
  svg: 'xml',
  vue: 'xml',
  scss: 'css',
  less: 'css',
  yml: 'yaml',
  md: 'markdown',
  patch: 'diff',
};

/** The language a fence's name stands for, or null when there are no rules for it. */
export function languageOf(name: string): string | null {
  const key = name.trim().toLowerCase();
  const lang = ALIASES[key] ?? key;
  return Object.prototype.hasOwnProperty.call(LANGS, lang) ? lang : null;
}

const compiled = new Map<() => Lang, Compiled>();

function compile(make: () => Lang): Compiled {
  let done = compiled.get(make);
  if (!done) {
    const lang = make();
    const words = new Map<string, HlKind>();
    for (const kind of ['builtin', 'type', 'literal', 'keyword'] as const) {
      for (const word of lang[kind]?.split(' ') ?? []) if (word) words.set(lang.ignoreCase ? word.toLowerCase() : word, kind);
    }
    const re = new RegExp(lang.rules.map(([, pattern]) => `(${pattern.source})`).join('|'), 'gm');
    done = { lang, re, words };
    compiled.set(make, done);
  }
  return done;
}

const CALL = /\s*\(/y;
const CAPITALISED = /^[A-Z]\w*[a-z]/;

function wordKind(c: Compiled, code: string, start: number, end: number): HlKind | null {
  const word = code.slice(start, end);
  // After a dot a word is a member name, whatever it spells (promise.catch).
  const member = code[start - 1] === '.';
  const kind = member ? undefined : c.words.get(c.lang.ignoreCase ? word.toLowerCase() : word);
  if (kind) return kind;
  if (!c.lang.calls) return null;
  CALL.lastIndex = end;
  if (CALL.test(code)) return 'title';
  return !member && CAPITALISED.test(word) ? 'type' : null;
}

function push(out: HlPiece[], kind: HlKind | null, text: string) {
  if (!text) return;
  const last = out[out.length - 1];
  if (last && last.kind === kind) last.text += text;
  else out.push({ kind, text });
}

function run(c: Compiled, code: string, out: HlPiece[]) {
  // Pieces cut again inside use another language's pattern, so this one's
  // position is never disturbed.
  const re = c.re;
  re.lastIndex = 0;
  let last = 0;
  for (let m = re.exec(code); m; m = re.exec(code)) {
    if (!m[0]) {
      re.lastIndex++;
      continue;
    }
    const group = m.findIndex((v, i) => i > 0 && v !== undefined);
    const [kind, , inside] = c.lang.rules[group - 1];
    push(out, null, code.slice(last, m.index));
    if (inside) run(compile(inside), m[0], out);
    else push(out, kind === 'word' ? wordKind(c, code, m.index, re.lastIndex) : kind, m[0]);
    last = re.lastIndex;
  }
  push(out, null, code.slice(last));
}

/**
 * The code cut into coloured pieces; their texts joined give the code back.
 * A language without rules comes back as one plain piece.
 */
export function highlight(code: string, language: string): HlPiece[] {
  const lang = languageOf(language);
  if (!lang) return code ? [{ kind: null, text: code }] : [];
  const out: HlPiece[] = [];
  run(compile(LANGS[lang]), code, out);
  return out;
}
