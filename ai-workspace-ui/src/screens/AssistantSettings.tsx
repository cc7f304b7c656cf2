// The assistant's own screen of settings: model and behaviour, skills and
// workspace instructions, and the Codex memories it may draw on.
import { useState } from 'preact/hooks';
import { MODEL_SCREEN } from '../logic/assistantSetup';
import { Memories } from './assistant/Memories';
import { ModelSettings } from './assistant/ModelSettings';
import { OutsideTools } from './assistant/OutsideTools';
import { Skills } from './assistant/Skills';
import './assistant/assistantSettings.css';

export function AssistantSettingsScreen() {
  const [workspace, setWorkspace] = useState<string | null>(null);
  return (
    <section class="screen" aria-labelledby="assistant-settings-title">
      <header class="screen-head">
        <div>
          <h1 id="assistant-settings-title">{MODEL_SCREEN}</h1>
          <p class="muted">小Quillmoor 使用的模型、权限、Skill 和记忆，以及外部 AI 工具的接入</p>
        </div>
      </header>
      <div class="assistant-settings">
        <div class="assistant-column">
          <ModelSettings onWorkspace={setWorkspace} />
        </div>
        <div class="assistant-column">
          <Skills workspace={workspace} />
          <Memories />
          <OutsideTools />
        </div>
      </div>
    </section>
  );
}
