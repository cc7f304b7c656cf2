// An answer of the assistant, drawn from the Markdown tree: every piece of the
// text reaches the page as text content, so no markup in it is ever run.
import { Fragment, type JSX } from 'preact';
import { useMemo } from 'preact/hooks';
import { parseMarkdown, type Block, type Inline } from '../logic/markdown';

function inline(nodes: Inline[]): JSX.Element[] {
  return nodes.map((node, i) => {
    switch (node.t) {
      case 'text':
        return <Fragment key={i}>{node.v}</Fragment>;
      case 'code':
        return <code key={i}>{node.v}</code>;
      case 'strong':
        return <strong key={i}>{inline(node.c)}</strong>;
      case 'em':
        return <em key={i}>{inline(node.c)}</em>;
      case 'link':
        return (
          <a key={i} href={node.href} target="_blank" rel="noopener noreferrer">
            {inline(node.c)}
          </a>
        );
      case 'br':
        return <br key={i} />;
    }
  });
}

function block(node: Block, i: number): JSX.Element {
  switch (node.t) {
    case 'p':
      return <p key={i}>{inline(node.c)}</p>;
    case 'h': {
      const Tag = `h${Math.min(node.level + 2, 6)}` as 'h3';
      return <Tag key={i}>{inline(node.c)}</Tag>;
    }
    case 'pre':
      return (
        <pre key={i} data-lang={node.lang || undefined}>
          <code>{node.v}</code>
        </pre>
      );
    case 'ul':
      return (
        <ul key={i}>
          {node.items.map((item, j) => (
            <li key={j}>{inline(item)}</li>
          ))}
        </ul>
      );
    case 'ol':
      return (
        <ol key={i} start={node.start}>
          {node.items.map((item, j) => (
            <li key={j}>{inline(item)}</li>
          ))}
        </ol>
      );
    case 'quote':
      return <blockquote key={i}>{inline(node.c)}</blockquote>;
  }
}

export function Markdown(props: { text: string }) {
  const blocks = useMemo(() => parseMarkdown(props.text), [props.text]);
  return <div class="markdown">{blocks.map(block)}</div>;
}
