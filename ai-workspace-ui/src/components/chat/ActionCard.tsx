// The card of an action the assistant proposes: what it would change, and
// the buttons for the step the card is at (run, decline, retry, undo).
import { describeAction, isReadOnlyTool, type ActionCard, type ActionView } from '../../logic/chat';
import type { PublicState } from '../../types';
import { Icon } from '../Icon';

const STATUS_TEXT: Record<ActionCard['status'], string> = {
  proposed: '',
  running: '正在执行…',
  done: '已执行',
  failed: '执行失败',
  declined: '已拒绝',
  undoing: '正在撤销…',
  undone: '已撤销',
};

function ActionDetails(props: { view: ActionView }) {
  const { view } = props;
  return (
    <>
      {view.fields.length > 0 && (
        <dl class="action-fields">
          {view.fields.map((f) => (
            <div key={f.label}>
              <dt>{f.label}</dt>
              <dd>{f.value}</dd>
            </div>
          ))}
        </dl>
      )}
      {view.changes.length > 0 && (
        <ul class="action-changes">
          {view.changes.map((c) => (
            <li key={c.label}>
              <span class="change-label">{c.label}</span>
              <span class="change-before">{c.before || '（空）'}</span>
              <span class="change-arrow" aria-label="改为">
                →
              </span>
              <span class="change-after">{c.after || '（空）'}</span>
            </li>
          ))}
        </ul>
      )}
      {view.items.length > 0 && (
        <ol class="action-items">
          {view.items.map((item, i) => (
            <li key={i}>
              <strong>{item.title}</strong>
              <ActionDetails view={item} />
            </li>
          ))}
        </ol>
      )}
    </>
  );
}

export function ActionCardView(props: { card: ActionCard; state: PublicState; onDecide: (ok: boolean) => void; onUndo: () => void }) {
  const { card } = props;
  const view = describeAction(card.action, props.state);
  const tool = isReadOnlyTool(card.action);
  return (
    <div class={`action-card action-${card.status}`} data-testid="action-card" data-status={card.status}>
      <div class="action-head">
        <Icon name={tool ? 'search' : 'edit'} size={15} />
        <strong>{view.title}</strong>
        {tool && <span class="action-kind">只读</span>}
        {STATUS_TEXT[card.status] && <span class="action-status">{STATUS_TEXT[card.status]}</span>}
      </div>
      <ActionDetails view={view} />
      {card.error && (
        <p class="action-error" role="alert">
          {card.error}
        </p>
      )}
      {card.output !== undefined && (
        <details class="action-output">
          <summary>工具结果</summary>
          <pre>{card.output}</pre>
        </details>
      )}
      <div class="action-buttons">
        {(card.status === 'proposed' || card.status === 'failed') && (
          <>
            <button type="button" class="btn btn-small btn-primary" onClick={() => props.onDecide(true)}>
              {card.status === 'failed' ? '重试' : tool ? '允许运行' : '确认执行'}
            </button>
            <button type="button" class="btn btn-small btn-ghost" onClick={() => props.onDecide(false)}>
              拒绝
            </button>
          </>
        )}
        {(card.status === 'done' || card.status === 'undoing') && card.undoToken && (
          <button type="button" class="btn btn-small" disabled={card.status === 'undoing'} onClick={props.onUndo} data-token={card.undoToken}>
            撤销
          </button>
        )}
      </div>
    </div>
  );
}
