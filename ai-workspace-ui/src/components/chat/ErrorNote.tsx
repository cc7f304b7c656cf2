// Why an answer failed: the program's words, what to do next, the raw
// detail folded under "详情", and the buttons to try again or to open the
// model settings.
import { explainFailure } from '../../logic/chatErrors';
import { MODEL_SCREEN } from '../../logic/assistantSetup';

const FIXED_IN_SETTINGS = new Set(['no_model', 'key', 'network']);

export function ErrorNote(props: { message: string; provider?: string; onRetry?: () => void; onSettings: () => void }) {
  const view = explainFailure(props.message || '回答失败', props.provider);
  return (
    <div class="chat-error" role="alert" data-testid="chat-error" data-kind={view.kind}>
      <p class="chat-error-headline">{view.headline}</p>
      {view.next && <p class="chat-error-next">{view.next}</p>}
      {view.detail && (
        <details class="chat-error-detail">
          <summary>详情</summary>
          <pre>{view.detail}</pre>
        </details>
      )}
      <div class="chat-error-actions">
        {props.onRetry && (
          <button type="button" class="btn btn-small" onClick={props.onRetry}>
            重试
          </button>
        )}
        {FIXED_IN_SETTINGS.has(view.kind) && (
          <button type="button" class="btn btn-small btn-ghost" onClick={props.onSettings}>
            打开 {MODEL_SCREEN}
          </button>
        )}
      </div>
    </div>
  );
}
