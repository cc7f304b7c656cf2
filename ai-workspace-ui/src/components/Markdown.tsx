// An answer of the assistant, drawn from the Markdown tree: every piece of the
// text reaches the page as text content, so no markup in it is ever run, and
// only web and mail links are links.
import type { ComponentChildren, JSX } from 'preact';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { copyText } from '../logic/clipboard';
import { highlight } from '../logic/highlight';
import { parseMarkdown, type Align, type MdNode } from '../logic/markdown';
import './markdown.css';

const LINK = { target: '_blank', rel: 'noopener noreferrer' } as const;

function CodeBlock(props: { lang: string; code: string }) {
  const { lang, code } = props;
  const [copied, setCopied] = useState<'' | 'done' | 'failed'>('');
  const pieces = useMemo(() => highlight(code, lang), [code, lang]);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(''), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () =>
    copyText(code).then(
      () => setCopied('done'),
      () => setCopied('failed'),
    );
  return (
    <div class="md-code">
      <div class="md-code-head">
        <span class="md-code-lang">{lang || '代码'}</span>
        <button type="button" class="md-code-copy" title="复制代码" onClick={() => void copy()}>
          {copied === 'done' ? '已复制' : copied === 'failed' ? '复制失败' : '复制'}
        </button>
      </div>
      <pre>
        <code>
          {pieces.map((piece, i) =>
            piece.kind ? (
              <span key={i} class={`hl-${piece.kind}`}>
                {piece.text}
              </span>
            ) : (
              piece.text
            ),
          )}
        </code>
      </pre>
    </div>
  );
}

const cellStyle = (align: Align | undefined) => (align ? { textAlign: align } : undefined);

function draw(nodes: MdNode[]): ComponentChildren[] {
  return nodes.map((node, i) => (node.t === 'text' ? node.v : element(node, i)));
}

function element(node: Exclude<MdNode, { t: 'text' }>, key: number): JSX.Element {
  switch (node.t) {
    case 'code':
      return <code key={key}>{node.v}</code>;
    case 'br':
      return <br key={key} />;
    case 'strong':
      return <strong key={key}>{draw(node.c)}</strong>;
    case 'em':
      return <em key={key}>{draw(node.c)}</em>;
    case 's':
      return <s key={key}>{draw(node.c)}</s>;
    case 'link':
      return (
        <a key={key} href={node.href} {...LINK}>
          {draw(node.c)}
        </a>
      );
    case 'image':
      return (
        <a key={key} class="md-image" href={node.href} title="打开图片" {...LINK}>
          {node.alt || node.href}
        </a>
      );
    case 'p':
      return <p key={key}>{draw(node.c)}</p>;
    case 'h': {
      // The answer sits under the panel's own headings.
      const Tag = `h${Math.min(node.level + 2, 6)}` as 'h3';
      return <Tag key={key}>{draw(node.c)}</Tag>;
    }
    case 'pre':
      return <CodeBlock key={key} lang={node.lang} code={node.v} />;
    case 'ul':
      return (
        <ul key={key}>
          {node.items.map((item, j) => (
            <li key={j}>{draw(item)}</li>
          ))}
        </ul>
      );
    case 'ol':
      return (
        <ol key={key} start={node.start === 1 ? undefined : node.start}>
          {node.items.map((item, j) => (
            <li key={j}>{draw(item)}</li>
          ))}
        </ol>
      );
    case 'quote':
      return <blockquote key={key}>{draw(node.c)}</blockquote>;
    case 'hr':
      return <hr key={key} />;
    case 'table':
      return (
        <div key={key} class="md-table">
          <table>
            <thead>
              <tr>
                {node.head.map((cell, j) => (
                  <th key={j} style={cellStyle(node.align[j])}>
                    {draw(cell)}
                  </th>
                ))}
              </tr>
            </thead>
            {node.rows.length > 0 && (
              <tbody>
                {node.rows.map((row, r) => (
                  <tr key={r}>
                    {row.map((cell, j) => (
                      <td key={j} style={cellStyle(node.align[j])}>
                        {draw(cell)}
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            )}
          </table>
        </div>
      );
  }
}

export function Markdown(props: { text: string }) {
  const nodes = useMemo(() => parseMarkdown(props.text), [props.text]);
  return <div class="markdown">{draw(nodes)}</div>;
}
