import { describe, expect, it } from 'vitest';
import { highlight, languageOf } from './highlight';

// The coloured pieces of `code`, as "kind text".
const coloured = (code: string, lang: string) =>
  highlight(code, lang)
    .filter((p) => p.kind)
    .map((p) => `${p.kind} ${p.text}`);

describe('highlight', () => {
  it.each([
    [
      'js',
      'for (const item of list) format(item.default, 0x1F); /* 未闭合',
      ['keyword for', 'keyword const', 'keyword of', 'title format', 'number 0x1F', 'comment /* 未闭合'],
    ],
    [
      'tsx',
      'interface Shape { n: number } @Component class Circle implements Shape { static X = `t${1}`; }',
      ['keyword interface', 'type Shape', 'type number', 'meta @Component', 'keyword class', 'type Circle', 'keyword implements', 'type Shape', 'keyword static', 'string `t${1}`'],
    ],
    [
      'python',
      '@cache\ndef f(x):\n    """说明"""\n    return f"{x}" if x else None  # 注',
      ['meta @cache', 'keyword def', 'title f', 'string """说明"""', 'keyword return', 'string f"{x}"', 'keyword if', 'keyword else', 'literal None', 'comment # 注'],
    ],
    ['json', '{"a": [1, -2.5e3, true, null], "b": "s"}', ['property "a"', 'number 1', 'number -2.5e3', 'literal true', 'literal null', 'property "b"', 'string "s"']],
    [
      'sh',
      '#!/bin/bash\nnpm install --save x # 注\necho "$HOME" ${X} \'$lit\'',
      ['meta #!/bin/bash', 'builtin npm', 'attr --save', 'comment # 注', 'builtin echo', 'string "$HOME"', 'variable ${X}', "string '$lit'"],
    ],
    [
      'c',
      '#include <stdio.h>\nint main(void) { printf("%d\\n", 42); }',
      ['meta #include <stdio.h>', 'type int', 'title main', 'type void', 'builtin printf', 'string "%d\\n"', 'number 42'],
    ],
    ['cpp', 'template <typename T> auto p = nullptr;', ['keyword template', 'keyword typename', 'keyword auto', 'literal nullptr']],
    [
      'java',
      '@Override public String toString() { return "x"; }',
      ['meta @Override', 'keyword public', 'type String', 'title toString', 'keyword return', 'string "x"'],
    ],
    ['go', 'func main() { fmt.Println(`raw`, nil) }', ['keyword func', 'title main', 'title Println', 'string `raw`', 'literal nil']],
    [
      'rust',
      "#[derive(Debug)]\nfn f<'a>(s: &'a str) { println!(\"{}\", 'c'); }",
      ['meta #[derive(Debug)]', 'keyword fn', "meta 'a", "meta 'a", 'type str', 'builtin println!', 'string "{}"', "string 'c'"],
    ],
    [
      'sql',
      "select name, COUNT(*) from t where id = 'it''s' -- 注",
      ['keyword select', 'builtin COUNT', 'keyword from', 'keyword where', "string 'it''s'", 'comment -- 注'],
    ],
    [
      'html',
      '<!-- 注 --><a href="x" hidden>&amp;</a>',
      ['comment <!-- 注 -->', 'tag <a', 'attr href', 'string "x"', 'attr hidden', 'tag >', 'literal &amp;', 'tag </a>'],
    ],
    [
      'css',
      '@media print { .a:hover { color: #fff !important; margin-top: 2px; } }\nb:focus {\n  color: red\n}',
      ['keyword @media', 'title .a', 'property color', 'number #fff', 'keyword !important', 'property margin-top', 'number 2px', 'property color'],
    ],
    [
      'yaml',
      '---\nname: 小Q # 注\nitems:\n  - key: 1.5\n    on: true',
      ['meta ---', 'property name', 'comment # 注', 'property items', 'property key', 'number 1.5', 'property on', 'literal true'],
    ],
    [
      'md',
      '# 标题\n- 项 `code` **粗** [链](https://x.org)\n> 引',
      ['title # 标题', 'keyword -', 'string `code`', 'strong **粗**', 'variable [链](https://x.org)', 'comment > 引'],
    ],
    ['diff', '--- a\n+++ b\n@@ -1 +1 @@\n-旧\n+新\n 同', ['meta --- a', 'meta +++ b', 'meta @@ -1 +1 @@', 'deletion -旧', 'addition +新']],
  ])('%s: colours the pieces and keeps every character', (lang, code, expected) => {
    expect(coloured(code, lang)).toEqual(expected);
    expect(
      highlight(code, lang)
        .map((p) => p.text)
        .join(''),
    ).toBe(code);
  });

  it.each([
    ['JS', 'javascript'],
    ['shell', 'bash'],
    ['console', 'bash'],
    ['yml', 'yaml'],
    ['C++', 'cpp'],
    ['svg', 'xml'],
    ['patch', 'diff'],
    ['brainfuck', null],
    ['', null],
    ['constructor', null],
  ])('knows %j as %j', (name, lang) => {
    expect(languageOf(name)).toBe(lang);
  });

  it('leaves code in a language it does not know as one plain piece', () => {
    expect(highlight('if x then <b>', 'pascal')).toEqual([{ kind: null, text: 'if x then <b>' }]);
    expect(highlight('', 'ts')).toEqual([]);
  });
});
