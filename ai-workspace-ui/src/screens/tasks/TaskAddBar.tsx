// Quick add: the title with its inline #tags, !priority and date, a preview of
// what was read from it, and the further fields behind "更多".
import { useMemo, useState } from 'preact/hooks';
import { useApp } from '../../app/context';
import { Dropdown } from '../../components/Dropdown';
import { Icon } from '../../components/Icon';
import { ProjectSelect } from '../../components/ProjectSelect';
import { RemindField } from '../../components/RemindField';
import { describeDate, remindText, remindValue } from '../../logic/dates';
import { clockOf } from '../../logic/time';
import { TITLE_MAX, parseQuickAdd, parseTags } from '../../logic/todos';
import { RepeatSelect } from '../../components/RepeatSelect';
import { repeatPatch, type Repeat } from '../../logic/repeatRules';
import { PRIORITIES, type Priority, type Todo } from '../../types';
import { PRIORITY_CLASS, idOf } from './common';

export function TaskAddBar(props: { now: Date; onAdded: (added: Todo) => void }) {
  const { now } = props;
  const { state, stateCall, confirm } = useApp();
  const todos = state.todos ?? [];
  const [text, setText] = useState('');
  const [priority, setPriority] = useState<Priority>('中');
  const [more, setMore] = useState(false);
  const [tags, setTags] = useState('');
  const [remind, setRemind] = useState('');
  const [repeat, setRepeat] = useState<Repeat | null>(null);
  const [projectId, setProjectId] = useState('');
  const quick = useMemo(() => parseQuickAdd(text, now), [text, now]);

  const add = async (event?: Event) => {
    event?.preventDefault();
    const before = new Set(todos.map(idOf));
    const typedRemind = remindValue(remind, now).stored;
    // A time of today already gone would fire at once: ask first.
    let remindAt = quick.remindAt;
    const clock = new Date();
    if (remindAt && remindAt <= clock && remindAt.toDateString() === clock.toDateString()) {
      if (await confirm('时间已过，改为明天？', '改为明天')) {
        remindAt = new Date(remindAt.getFullYear(), remindAt.getMonth(), remindAt.getDate() + 1, remindAt.getHours(), remindAt.getMinutes());
      }
    }
    const next = await stateCall('add_todo', [
      {
        text: quick.text.trim(),
        priority: quick.priority ?? priority,
        tags: [...new Set([...parseTags(tags), ...quick.tags])],
        remind_at: remindAt ? remindText(remindAt) : typedRemind,
        ...repeatPatch(null, quick.repeat?.rule ?? repeat),
        project_id: projectId,
        pinned: false,
      },
    ]);
    if (!next) return;
    setText('');
    setTags('');
    setRemind('');
    setRepeat(null);
    const added = next.todos.find((t) => !before.has(idOf(t)));
    if (!added) return;
    props.onAdded(added);
  };

  const onAddKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      setText('');
      (event.currentTarget as HTMLElement).blur();
    }
  };

  // "明天 09:00", or with a repeat "每周一 09:00 提醒".
  const remindPreview = quick.repeat
    ? `${quick.repeat.label}${quick.remindAt ? ` ${clockOf(remindText(quick.remindAt))}` : ''} 提醒`
    : quick.remindAt
      ? describeDate(quick.remindAt, now)
      : '';

  return (
    <form class="add-bar card" onSubmit={add} noValidate>
      <div class="add-row">
        <Icon name="plus" />
        <input
          id="new-task-input"
          class="add-input"
          value={text}
          maxLength={TITLE_MAX}
          onInput={(e) => setText(e.currentTarget.value)}
          onKeyDown={onAddKey}
          placeholder="添加任务，回车保存（Ctrl+N）· 可写 #标签 !高 明天 9点"
          aria-label="新任务内容"
          autocomplete="off"
        />
        {text.length > TITLE_MAX - 100 && (
          <span class={`char-count ${text.length >= TITLE_MAX ? 'full' : ''}`} aria-live="polite">
            {text.length}/{TITLE_MAX}
          </span>
        )}
        <Dropdown
          label="新任务优先级"
          class="dropdown-compact"
          value={priority}
          options={PRIORITIES.map((p) => ({ value: p, label: `${p}优先级` }))}
          onChange={setPriority}
        />
        <button type="button" class="btn btn-ghost btn-small" aria-expanded={more} onClick={() => setMore(!more)}>
          {more ? '收起' : '更多'}
        </button>
        <button type="submit" class="btn btn-primary btn-small">
          添加
        </button>
      </div>
      {(quick.tags.length > 0 || quick.priority || quick.remindAt || quick.repeat) && (
        <div class="quick-preview muted" data-testid="quick-preview">
          <span>将添加“{quick.text}”</span>
          {quick.priority && <span class={`chip prio-${PRIORITY_CLASS[quick.priority]}`}>{quick.priority}</span>}
          {quick.tags.map((tag) => (
            <span key={tag} class="chip chip-tag">
              #{tag}
            </span>
          ))}
          {remindPreview && (
            <span class="chip chip-due">
              <Icon name="bell" size={12} /> {remindPreview}
            </span>
          )}
        </div>
      )}
      {more && (
        <div class="add-more">
          <input value={tags} onInput={(e) => setTags(e.currentTarget.value)} placeholder="标签，用逗号分隔" aria-label="新任务标签" />
          <RemindField value={remind} onInput={setRemind} label="新任务提醒" now={now} />
          <RepeatSelect value={repeat} onChange={setRepeat} label="新任务重复" />
          <ProjectSelect value={projectId} onChange={setProjectId} projects={state.projects} label="新任务关联项目" />
        </div>
      )}
    </form>
  );
}
