// Tasks: quick add, date views and filters, the list with drag-to-reorder and
// keyboard moves, undo instead of confirmation, and the editor.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useApp } from '../app/context';
import { useOpenedTask } from '../app/openTask';
import { useNow } from '../app/useNow';
import { Dropdown } from '../components/Dropdown';
import { Icon } from '../components/Icon';
import { RemindField } from '../components/RemindField';
import { DATE_VIEWS, describeDate, describeDue, parseRemindAt, remindText, remindValue, type DateView } from '../logic/dates';
import { notify } from '../logic/notices';
import {
  ALL,
  EMPTY_FILTER,
  TITLE_MAX,
  collectTags,
  isFiltering,
  moveByStep,
  moveNextTo,
  parseQuickAdd,
  parseTags,
  sortForDisplay,
  titleOf,
  visibleTodos,
  type TodoFilter,
} from '../logic/todos';
import { removedTodos, reopenPatch, taskHistory, type UndoStep } from '../logic/undo';
import { PRIORITIES, REPEAT_LABELS, type Priority, type RepeatRule, type Todo } from '../types';
import { TaskEditor, type TaskPatch } from './TaskEditor';

const FILTER_KEY = 'quillmoor.todo-filter';
const UNDO_MS = 6000;
const FLASH_MS = 1600;

function loadFilter(): TodoFilter {
  try {
    const stored = JSON.parse(localStorage.getItem(FILTER_KEY) ?? 'null');
    if (!stored || typeof stored !== 'object') return EMPTY_FILTER;
    const view = DATE_VIEWS.some((v) => v.id === stored.view) ? stored.view : 'all';
    return { ...EMPTY_FILTER, ...stored, view };
  } catch {
    return EMPTY_FILTER;
  }
}

const PRIORITY_CLASS: Record<Priority, string> = { 高: 'high', 中: 'mid', 低: 'low' };
const idOf = (todo: Todo) => todo._id || todo.id;

/** The reminder chip of a row: in words when it can be read, as typed (and marked) when not. */
function RemindChip(props: { todo: Todo; now: Date }) {
  const { todo, now } = props;
  if (!todo.remind_at) return null;
  const at = parseRemindAt(todo.remind_at);
  if (!at) {
    return (
      <span class="chip chip-unread" title="无法识别的提醒时间，不会提醒">
        <Icon name="bell" size={12} /> {todo.remind_at}?
      </span>
    );
  }
  const due = todo.done ? { text: describeDate(at, now), overdue: false } : describeDue(at, now);
  return (
    <span class={`chip chip-due ${due.overdue ? 'overdue' : ''}`} title={`提醒：${remindText(at)}`}>
      <Icon name="bell" size={12} /> {due.text}
    </span>
  );
}

export function TasksScreen() {
  const { state, stateCall } = useApp();
  const todos = state.todos ?? [];
  const now = useNow();
  const [filter, setFilter] = useState<TodoFilter>(loadFilter);
  const [text, setText] = useState('');
  const [priority, setPriority] = useState<Priority>('中');
  const [more, setMore] = useState(false);
  const [tags, setTags] = useState('');
  const [remind, setRemind] = useState('');
  const [repeat, setRepeat] = useState<RepeatRule>('none');
  const [projectId, setProjectId] = useState('');
  const [editing, setEditing] = useState<Todo | null>(null);
  const [drag, setDrag] = useState<{ id: string; over?: string; place?: 'before' | 'after' } | null>(null);
  const [activeId, setActiveId] = useState('');
  const [flashId, setFlashId] = useState('');
  const listRef = useRef<HTMLUListElement>(null);
  // The row to focus once the list has been drawn again (after a move, a completion, an undo).
  const focusAfterRender = useRef('');
  const stateRef = useRef(state);
  stateRef.current = state;

  useEffect(() => {
    try {
      localStorage.setItem(FILTER_KEY, JSON.stringify(filter));
    } catch {
      // storage may be unavailable; filters then last for the session only
    }
  }, [filter]);

  const ordered = useMemo(() => sortForDisplay(todos), [todos]);
  const visible = useMemo(() => visibleTodos(todos, filter, now), [todos, filter, now]);
  useOpenedTask(visible);
  const tagChoices = useMemo(() => collectTags(todos), [todos]);
  const quick = useMemo(() => parseQuickAdd(text, now), [text, now]);
  const projectName = (id: string) => state.projects.find((p) => p.id === id)?.name || '';
  const patchFilter = (patch: Partial<TodoFilter>) => setFilter((f) => ({ ...f, ...patch }));
  const visibleIds = visible.map(idOf);
  // The one row that Tab reaches: the last one used, else the first.
  const tabStop = visibleIds.includes(activeId) ? activeId : visibleIds[0];

  const rowOf = (id: string) => listRef.current?.querySelector<HTMLElement>(`li[data-id="${CSS.escape(id)}"]`) ?? null;
  const focusRow = (id: string | undefined) => {
    if (!id) return;
    setActiveId(id);
    rowOf(id)?.focus();
  };

  // Only once the answer has arrived: a row that moved has lost the focus by then.
  useEffect(() => {
    const id = focusAfterRender.current;
    if (!id) return;
    focusAfterRender.current = '';
    rowOf(id)?.focus();
  }, [todos, editing]);

  useEffect(() => {
    if (!flashId) return;
    rowOf(flashId)?.scrollIntoView({ block: 'nearest' });
    const timer = setTimeout(() => setFlashId(''), FLASH_MS);
    return () => clearTimeout(timer);
  }, [flashId]);

  const offerUndo = (text: string, undo: () => Promise<unknown>) => {
    const step: UndoStep = taskHistory.push({ text, undo });
    notify('success', text, { ms: UNDO_MS, action: { label: '撤销', run: () => void taskHistory.undo(step) } });
  };

  /** Puts removed todos back, then focuses the first of them. */
  const restore = async (entries: ReturnType<typeof removedTodos>) => {
    const first = entries[0] ? idOf(entries[0].todo) : '';
    focusAfterRender.current = first;
    if (await stateCall('restore_todos', [entries])) setActiveId(first);
    else focusAfterRender.current = '';
  };

  const add = async (event?: Event) => {
    event?.preventDefault();
    const before = new Set(todos.map(idOf));
    const typedRemind = remindValue(remind, now).stored;
    const next = await stateCall('add_todo', [
      {
        text: quick.text.trim(),
        priority: quick.priority ?? priority,
        tags: [...new Set([...parseTags(tags), ...quick.tags])],
        remind_at: quick.remindAt ? remindText(quick.remindAt) : typedRemind,
        repeat,
        project_id: projectId,
        pinned: false,
      },
    ]);
    if (!next) return;
    setText('');
    setTags('');
    setRemind('');
    setRepeat('none');
    const added = next.todos.find((t) => !before.has(idOf(t)));
    if (!added) return;
    if (visibleTodos([added], filter, new Date()).length === 0) {
      notify('success', `已添加“${titleOf(added)}”（当前视图中未显示）`, { topic: 'add_todo' });
    } else {
      setFlashId(idOf(added));
    }
  };

  const update = (todo: Todo, patch: Partial<TaskPatch> & { done?: boolean }) => stateCall('update_todo', [idOf(todo), patch]);

  const toggleDone = async (todo: Todo) => {
    const id = idOf(todo);
    focusAfterRender.current = document.activeElement === rowOf(id) ? id : '';
    if (todo.done) {
      await update(todo, { done: false });
      return;
    }
    const before = structuredClone(todo);
    if (await update(todo, { done: true })) offerUndo('已完成', () => update(before, reopenPatch(before)));
  };

  const reorder = (ids: string[] | null, focusId?: string) => {
    if (!ids) return;
    if (focusId) focusAfterRender.current = focusId;
    void stateCall('reorder_todos', [ids]);
  };
  const allIds = ordered.map(idOf);

  const remove = async (todo: Todo) => {
    const id = idOf(todo);
    const entries = removedTodos(stateRef.current.todos, (t) => idOf(t) === id);
    // The keyboard stays in the list: the next row, or the one above at the end.
    const at = visibleIds.indexOf(id);
    const neighbour = visibleIds[at + 1] ?? visibleIds[at - 1];
    focusAfterRender.current = document.activeElement === rowOf(id) ? (neighbour ?? '') : '';
    if (!(await stateCall('delete_todo', [id]))) {
      focusAfterRender.current = '';
      return;
    }
    if (neighbour) setActiveId(neighbour);
    offerUndo('已删除', () => restore(entries));
  };

  const clearCompleted = async () => {
    const entries = removedTodos(todos, (t) => t.done);
    if (entries.length === 0) return;
    if (await stateCall('clear_completed', [])) offerUndo(`已清除 ${entries.length} 个已完成任务`, () => restore(entries));
  };

  // Ctrl+Z undoes the last change of the list, unless a field is being typed in.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.key.toLowerCase() !== 'z') return;
      const target = event.target as HTMLElement | null;
      if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
      if (document.querySelector('.modal')) return;
      event.preventDefault();
      void taskHistory.undo().then((undone) => {
        if (!undone) notify('info', '没有可以撤销的操作');
      });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const onAddKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      setText('');
      (event.currentTarget as HTMLElement).blur();
    }
  };

  const onRowKey = (event: KeyboardEvent, todo: Todo) => {
    if (event.target !== event.currentTarget) return;
    const id = idOf(todo);
    const at = visibleIds.indexOf(id);
    if (event.altKey && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) {
      event.preventDefault();
      reorder(moveByStep(allIds, visibleIds, id, event.key === 'ArrowUp' ? -1 : 1), id);
    } else if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      focusRow(visibleIds[at + (event.key === 'ArrowUp' ? -1 : 1)]);
    } else if (event.key === 'Home' || event.key === 'End') {
      event.preventDefault();
      focusRow(event.key === 'Home' ? visibleIds[0] : visibleIds[visibleIds.length - 1]);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      setEditing(todo);
    } else if (event.key === ' ') {
      event.preventDefault();
      void toggleDone(todo);
    } else if (event.key === 'Delete') {
      event.preventDefault();
      void remove(todo);
    }
  };

  const remindPreview = quick.remindAt ? describeDate(quick.remindAt, now) : '';

  return (
    <section class="screen" aria-labelledby="tasks-title">
      <header class="screen-head">
        <div>
          <h1 id="tasks-title">任务</h1>
          <p class="muted">
            待办 {state.metrics?.pending ?? 0} · 已完成 {state.metrics?.completed ?? 0}
          </p>
        </div>
        <button type="button" class="btn btn-ghost" onClick={() => void clearCompleted()} disabled={!todos.some((t) => t.done)}>
          清除已完成
        </button>
      </header>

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
        {(quick.tags.length > 0 || quick.priority || quick.remindAt) && (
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
            <select value={repeat} onChange={(e) => setRepeat(e.currentTarget.value as RepeatRule)} aria-label="新任务重复">
              {Object.entries(REPEAT_LABELS).map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
            <select value={projectId} onChange={(e) => setProjectId(e.currentTarget.value)} aria-label="新任务关联项目">
              <option value="">不关联项目</option>
              {state.projects.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name || '未命名项目'}
                </option>
              ))}
            </select>
          </div>
        )}
      </form>

      <div class="view-tabs segmented" role="tablist" aria-label="任务视图">
        {DATE_VIEWS.map((view) => (
          <button
            type="button"
            key={view.id}
            role="tab"
            aria-selected={filter.view === view.id}
            class={filter.view === view.id ? 'selected' : ''}
            onClick={() => patchFilter({ view: view.id as DateView })}
          >
            {view.label}
          </button>
        ))}
      </div>

      <div class="filter-bar">
        <label class="search">
          <Icon name="search" size={16} />
          <input
            id="screen-search"
            type="search"
            value={filter.keyword}
            onInput={(e) => patchFilter({ keyword: e.currentTarget.value })}
            onKeyDown={(e) => e.key === 'Escape' && patchFilter({ keyword: '' })}
            placeholder="搜索任务（Ctrl+F）"
            aria-label="搜索任务"
          />
        </label>
        <Dropdown
          label="按优先级筛选"
          value={filter.priority}
          options={[{ value: ALL, label: '全部优先级' }, ...PRIORITIES.map((p) => ({ value: p, label: `${p}优先级` }))]}
          onChange={(value) => patchFilter({ priority: value as TodoFilter['priority'] })}
        />
        <Dropdown
          label="按标签筛选"
          value={filter.tag}
          options={[{ value: ALL, label: '全部标签' }, ...tagChoices.map((tag) => ({ value: tag, label: `#${tag}` }))]}
          onChange={(value) => patchFilter({ tag: value })}
        />
        <Dropdown
          label="按状态筛选"
          value={filter.status}
          options={[
            { value: ALL, label: '全部状态' },
            { value: '未完成', label: '未完成' },
            { value: '已完成', label: '已完成' },
          ]}
          onChange={(value) => patchFilter({ status: value as TodoFilter['status'] })}
        />
        <label class="check check-compact">
          <input type="checkbox" checked={filter.pinned_only} onChange={(e) => patchFilter({ pinned_only: e.currentTarget.checked })} />
          <span>仅置顶</span>
        </label>
        {isFiltering(filter) && (
          <button type="button" class="btn btn-ghost btn-small" onClick={() => setFilter({ ...EMPTY_FILTER, view: filter.view })}>
            重置
          </button>
        )}
      </div>

      {visible.length === 0 ? (
        <div class="empty">
          {todos.length === 0
            ? '还没有任务，在上面输入一条，回车即可添加。'
            : filter.view !== 'all' && !isFiltering(filter)
              ? `“${DATE_VIEWS.find((v) => v.id === filter.view)?.label}”里没有任务。`
              : '没有符合筛选条件的任务。'}
        </div>
      ) : (
        <ul class="task-list" aria-label="任务列表" ref={listRef}>
          {visible.map((todo) => {
            const id = idOf(todo);
            const project = todo.project_id ? projectName(todo.project_id) : '';
            const dropClass = drag && drag.over === id && drag.id !== id ? `drop-${drag.place}` : '';
            return (
              <li
                key={id}
                data-id={id}
                class={`task-item ${todo.done ? 'done' : ''} ${todo.pinned ? 'pinned' : ''} ${drag?.id === id ? 'dragging' : ''} ${dropClass} ${flashId === id ? 'just-added' : ''}`}
                draggable
                tabIndex={id === tabStop ? 0 : -1}
                aria-label={titleOf(todo)}
                onFocus={(e) => e.target === e.currentTarget && setActiveId(id)}
                onDragStart={(e) => {
                  e.dataTransfer?.setData('text/plain', id);
                  if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move';
                  setDrag({ id });
                }}
                onDragOver={(e) => {
                  if (!drag) return;
                  e.preventDefault();
                  const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
                  const place = e.clientY < box.top + box.height / 2 ? 'before' : 'after';
                  if (drag.over !== id || drag.place !== place) setDrag({ ...drag, over: id, place });
                }}
                onDrop={(e) => {
                  e.preventDefault();
                  if (drag) reorder(moveNextTo(allIds, drag.id, id, drag.over === id && drag.place ? drag.place : 'before'));
                  setDrag(null);
                }}
                onDragEnd={() => setDrag(null)}
                onKeyDown={(e) => onRowKey(e, todo)}
              >
                <span class="grip" title="拖动调整顺序（或 Alt+↑/↓）">
                  <Icon name="grip" size={16} />
                </span>
                <input
                  type="checkbox"
                  class="task-check"
                  tabIndex={-1}
                  checked={todo.done}
                  aria-label={todo.done ? '标记为未完成' : '标记为完成'}
                  onChange={() => void toggleDone(todo)}
                />
                <div class="task-main" onDblClick={() => setEditing(todo)}>
                  <div class="task-title" title={titleOf(todo).length > 80 ? titleOf(todo) : undefined}>
                    {titleOf(todo)}
                  </div>
                  <div class="task-meta">
                    <span class={`chip prio-${PRIORITY_CLASS[todo.priority] ?? 'mid'}`}>{todo.priority}</span>
                    <RemindChip todo={todo} now={now} />
                    {(todo.tags ?? []).map((tag) => (
                      <button type="button" key={tag} tabIndex={-1} class="chip chip-tag" onClick={() => patchFilter({ tag })} title="按此标签筛选">
                        #{tag}
                      </button>
                    ))}
                    {todo.repeat && todo.repeat !== 'none' && (
                      <span class="chip" title="重复">
                        <Icon name="repeat" size={12} /> {REPEAT_LABELS[todo.repeat]}
                      </span>
                    )}
                    {project && (
                      <span class="chip chip-project" title="关联项目">
                        <Icon name="projects" size={12} /> {project}
                      </span>
                    )}
                    {todo.note && <span class="task-note">{todo.note}</span>}
                  </div>
                </div>
                <div class="row-actions">
                  <button
                    type="button"
                    tabIndex={-1}
                    class={`icon-btn ${todo.pinned ? 'on' : ''}`}
                    aria-label={todo.pinned ? '取消置顶' : '置顶'}
                    title={todo.pinned ? '取消置顶' : '置顶'}
                    aria-pressed={todo.pinned}
                    onClick={() => void update(todo, { pinned: !todo.pinned })}
                  >
                    <Icon name="pin" size={16} />
                  </button>
                  <button type="button" tabIndex={-1} class="icon-btn" aria-label="编辑" title="编辑（Enter）" onClick={() => setEditing(todo)}>
                    <Icon name="edit" size={16} />
                  </button>
                  <button type="button" tabIndex={-1} class="icon-btn danger" aria-label="删除" title="删除（Delete，可撤销）" onClick={() => void remove(todo)}>
                    <Icon name="trash" size={16} />
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}

      {editing && (
        <TaskEditor
          todo={editing}
          projects={state.projects}
          now={now}
          onClose={() => {
            focusAfterRender.current = idOf(editing);
            setEditing(null);
          }}
          onSave={async (patch) => !!(await update(editing, patch))}
        />
      )}
    </section>
  );
}
