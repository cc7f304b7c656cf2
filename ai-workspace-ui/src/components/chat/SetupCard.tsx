// Shown instead of a bare failure while the assistant has no provider that
// can answer: the models of a local Ollama, each one click away (the question
// is then sent again), or the way to the model settings; and, after a failed
// request, its detail and a retry.
import { MODEL_SCREEN, offeredModels, setupProblem } from '../../logic/assistantSetup';
import { explainFailure } from '../../logic/chatErrors';
import type { AssistantSetup } from '../../types';

export function SetupCard(props: {
  setup: AssistantSetup;
  /** What the failed request said, if it got that far. */
  error?: string;
  busy: boolean;
  onModel: (model: string) => void;
  onSettings: () => void;
  onRetry?: () => void;
}) {
  const { setup } = props;
  const models = offeredModels(setup);
  const ollamaAway = setup.provider === 'ollama' && setup.reason === 'unreachable';
  const detail = props.error ? explainFailure(props.error, setup.provider).detail : '';
  return (
    <div class="setup-card" data-testid="setup-card" role="alert">
      <strong class="setup-problem">{setupProblem(setup)}</strong>
      {models.length > 0 ? (
        <>
          <p>本机的 Ollama 已安装以下模型，选一个就能开始（问题会重新发送）：</p>
          <div class="setup-models">
            {models.map((model) => (
              <button
                key={model}
                type="button"
                class="btn btn-small btn-primary"
                aria-label={`使用 Ollama 模型 ${model}`}
                disabled={props.busy}
                onClick={() => props.onModel(model)}
              >
                {model}
              </button>
            ))}
          </div>
        </>
      ) : (
        <p>
          {ollamaAway
            ? '请确认 Ollama 已启动（ollama serve），或在 助手与模型 中改用其他服务。'
            : '在 助手与模型 中选择服务商、填写 API Key 和模型；也可以安装 Ollama，在本机运行模型。'}
        </p>
      )}
      {detail && (
        <details class="chat-error-detail">
          <summary>详情</summary>
          <pre>{detail}</pre>
        </details>
      )}
      <div class="chat-error-actions">
        {props.onRetry && (
          <button type="button" class="btn btn-small" disabled={props.busy} onClick={props.onRetry}>
            重试
          </button>
        )}
        <button type="button" class={`btn btn-small ${models.length ? 'btn-ghost' : 'btn-primary'}`} onClick={props.onSettings}>
          {models.length ? '改用其他服务…' : `打开 ${MODEL_SCREEN}`}
        </button>
      </div>
    </div>
  );
}
