// The full editor of one task, in a dialog.
import { useState } from 'preact/hooks';
import { Modal } from '../components/Modal';
import { ModalActions } from '../components/ModalActions';
import { RemindField } from '../components/RemindField';
import { remindValue } from '../logic/dates';
import { TITLE_MAX, parseTags, titleOf } from '../logic/todos';
import { RepeatSelect } from '../components/RepeatSelect';
import { repeatOfTodo, repeatPatch, type Repeat } from '../logic/repeatRules';
import { PRIORITIES, type Project, type RepeatRule, type Todo } from '../types';

export interface TaskPatch {
  title: string;
  text: string;
  note: string;
  priority: Todo['priority'];
  tags: string[];
  remind_at: string;
  repeat: RepeatRule;
  /** Only when the task keeps a rule or gets one. */
  repeat_rule?: string;
  pinned: boolean;
  project_id: string;
}

export function TaskEditor(props: {
  todo: Todo;
  projects: Project[];
  onSave: (patch: TaskPatch) => Promise<boolean>;
  onClose: () => void;
  now: Date;
}) {
  const { todo } = props;
  const [title, setTitle] = useState(titleOf(todo));
  const [note, setNote] = useState(todo.note ?? '');
  const [priority, setPriority] = useState(todo.priority);
  const [tags, setTags] = useState((todo.tags ?? []).join('，'));
  const [remind, setRemind] = useState(todo.remind_at ?? '');
  const [repeat, setRepeat] = useState<Repeat | null>(repeatOfTodo(todo));
  const [pinned, setPinned] = useState(!!todo.pinned);
  const [projectId, setProjectId] = useState(todo.project_id ?? '');
  const [saving, setSaving] = useState(false);
  const [titleError, setTitleError] = useState('');

  const save = async (event?: Event) => {
    event?.preventDefault();
    if (saving) return;
    const problem = !title.trim() ? '任务内容不能为空' : title.length > TITLE_MAX ? `任务内容不能超过 ${TITLE_MAX} 个字` : '';
    if (problem) {
      setTitleError(problem);
      document.querySelector<HTMLInputElement>('.modal input[name=title]')?.focus();
      return;
    }
    setSaving(true);
    const ok = await props.onSave({
      title: title.trim(),
      text: title.trim(),
      note,
      priority,
      tags: parseTags(tags),
      remind_at: remindValue(remind, props.now).stored,
      ...repeatPatch(todo, repeat),
      pinned,
      project_id: projectId,
    });
    setSaving(false);
    if (ok) props.onClose();
  };

  return (
    <Modal title="编辑任务" onClose={props.onClose} wide>
      <form class="form-grid" onSubmit={save} noValidate>
        <label class="field field-wide">
          <span class="field-label-row">
            任务内容
            <span class={`char-count ${title.length >= TITLE_MAX ? 'full' : ''}`}>
              {title.length}/{TITLE_MAX}
            </span>
          </span>
          <input
            value={title}
            maxLength={TITLE_MAX}
            onInput={(e) => {
              setTitle(e.currentTarget.value);
              if (e.currentTarget.value.trim()) setTitleError('');
            }}
            data-autofocus
            name="title"
            aria-invalid={!!titleError}
            aria-describedby={titleError ? 'task-title-error' : undefined}
          />
          {titleError && (
            <small class="field-error" id="task-title-error" role="alert">
              {titleError}
            </small>
          )}
        </label>
        <label class="field">
          <span>优先级</span>
          <select value={priority} onChange={(e) => setPriority(e.currentTarget.value as Todo['priority'])} name="priority">
            {PRIORITIES.map((p) => (
              <option key={p} value={p}>
                {p}
              </option>
            ))}
          </select>
        </label>
        <label class="field">
          <span>重复</span>
          <RepeatSelect value={repeat} onChange={setRepeat} name="repeat" />
        </label>
        <label class="field">
          <span>提醒</span>
          <RemindField value={remind} onInput={setRemind} label="提醒" name="remind_at" now={props.now} />
        </label>
        <label class="field">
          <span>关联项目</span>
          <select value={projectId} onChange={(e) => setProjectId(e.currentTarget.value)} name="project_id">
            <option value="">不关联</option>
            {props.projects.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name || '未命名项目'}
              </option>
            ))}
            {projectId && !props.projects.some((p) => p.id === projectId) && <option value={projectId}>已删除的项目</option>}
          </select>
        </label>
        <label class="field field-wide">
          <span>标签</span>
          <input value={tags} onInput={(e) => setTags(e.currentTarget.value)} placeholder="用逗号或空格分隔" name="tags" />
        </label>
        <label class="field field-wide">
          <span>备注</span>
          <textarea rows={3} value={note} onInput={(e) => setNote(e.currentTarget.value)} name="note" />
        </label>
        <label class="check field-wide">
          <input type="checkbox" checked={pinned} onChange={(e) => setPinned(e.currentTarget.checked)} />
          <span>置顶</span>
        </label>
        <ModalActions class="field-wide" confirmLabel="保存" disabled={saving} onCancel={props.onClose} />
      </form>
    </Modal>
  );
}
