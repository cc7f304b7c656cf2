// Tasks: quick add, filters, the list with drag-to-reorder, and the editor.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { useApp } from '../app/context';
import { useOpenedTask } from '../app/openTask';
import { Icon } from '../components/Icon';
import {
  ALL,
  EMPTY_FILTER,
  collectTags,
  isFiltering,
  moveByStep,
  moveNextTo,
  parseTags,
  sortForDisplay,
  titleOf,
  visibleTodos,
  type TodoFilter,
} from '../logic/todos';
import { PRIORITIES, REPEAT_LABELS, type Priority, type RepeatRule, type Todo } from '../types';
import { TaskEditor, type TaskPatch } from './TaskEditor';

const FILTER_KEY = 'quillmoor.todo-filter';

function loadFilter(): TodoFilter {
  try {
    const stored = JSON.parse(localStorage.getItem(FILTER_KEY) ?? 'null');
    return stored && typeof stored === 'object' ? { ...EMPTY_FILTER, ...stored } : EMPTY_FILTER;
  } catch {
    return EMPTY_FILTER;
  }
}

const PRIORITY_CLASS: Record<Priority, string> = { 高: 'high', 中: 'mid', 低: 'low' };

export function TasksScreen() {
  const { state, stateCall, confirm } = useApp();
  const todos = state.todos ?? [];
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

  useEffect(() => {
    try {
      localStorage.setItem(FILTER_KEY, JSON.stringify(filter));
    } catch {
      // storage may be unavailable; filters then last for the session only
    }
  }, [filter]);

  const ordered = useMemo(() => sortForDisplay(todos), [todos]);
  const visible = useMemo(() => visibleTodos(todos, filter), [todos, filter]);
  useOpenedTask(visible);
  const tagChoices = useMemo(() => collectTags(todos), [todos]);
  const projectName = (id: string) => state.projects.find((p) => p.id === id)?.name || '';
  const patchFilter = (patch: Partial<TodoFilter>) => setFilter((f) => ({ ...f, ...patch }));

  const add = async (event?: Event) => {
    event?.preventDefault();
    const next = await stateCall('add_todo', [
      {
        text: text.trim(),
        priority,
        tags: parseTags(tags),
        remind_at: remind.trim(),
        repeat,
        project_id: projectId,
        pinned: false,
      },
    ]);
    if (next) {
      setText('');
      setTags('');
      setRemind('');
      setRepeat('none');
    }
  };

  const update = (todo: Todo, patch: Partial<TaskPatch> & { done?: boolean }) =>
    stateCall('update_todo', [todo._id || todo.id, patch]);

  const reorder = (ids: string[] | null) => {
    if (ids) void stateCall('reorder_todos', [ids]);
  };
  const allIds = ordered.map((t) => t._id || t.id);

  const remove = async (todo: Todo) => {
    if (await confirm(`删除任务“${titleOf(todo)}”？`, '删除')) void stateCall('delete_todo', [todo._id || todo.id]);
  };

  const clearCompleted = async () => {
    const count = todos.filter((t) => t.done).length;
    if (count === 0) return;
    if (await confirm(`清除全部 ${count} 个已完成任务？`, '清除')) void stateCall('clear_completed', []);
  };

  const onAddKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      setText('');
      (event.currentTarget as HTMLElement).blur();
    }
  };

  return (
    <section class="screen" aria-labelledby="tasks-title">
      <header class="screen-head">
        <div>
          <h1 id="tasks-title">任务</h1>
          <p class="muted">
            待办 {state.metrics?.pending ?? 0} · 已完成 {state.metrics?.completed ?? 0}
          </p>
        </div>
        <button type="button" class="btn btn-ghost" onClick={clearCompleted} disabled={!todos.some((t) => t.done)}>
          清除已完成
        </button>
      </header>

      <form class="add-bar card" onSubmit={add}>
        <div class="add-row">
          <Icon name="plus" />
          <input
            id="new-task-input"
            class="add-input"
            value={text}
            onInput={(e) => setText(e.currentTarget.value)}
            onKeyDown={onAddKey}
            placeholder="添加任务，回车保存（Ctrl+N）"
            aria-label="新任务内容"
            autocomplete="off"
          />
          <select value={priority} onChange={(e) => setPriority(e.currentTarget.value as Priority)} aria-label="新任务优先级">
            {PRIORITIES.map((p) => (
              <option key={p} value={p}>
                {p}优先级
              </option>
            ))}
          </select>
          <button type="button" class="btn btn-ghost btn-small" aria-expanded={more} onClick={() => setMore(!more)}>
            {more ? '收起' : '更多'}
          </button>
          <button type="submit" class="btn btn-primary btn-small">
            添加
          </button>
        </div>
        {more && (
          <div class="add-more">
            <input value={tags} onInput={(e) => setTags(e.currentTarget.value)} placeholder="标签，用逗号分隔" aria-label="新任务标签" />
            <input value={remind} onInput={(e) => setRemind(e.currentTarget.value)} placeholder="提醒，如 明天 09:00" aria-label="新任务提醒" />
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
        <select value={filter.priority} onChange={(e) => patchFilter({ priority: e.currentTarget.value as TodoFilter['priority'] })} aria-label="按优先级筛选">
          <option value={ALL}>全部优先级</option>
          {PRIORITIES.map((p) => (
            <option key={p} value={p}>
              {p}优先级
            </option>
          ))}
        </select>
        <select value={filter.tag} onChange={(e) => patchFilter({ tag: e.currentTarget.value })} aria-label="按标签筛选">
          <option value={ALL}>全部标签</option>
          {tagChoices.map((tag) => (
            <option key={tag} value={tag}>
              #{tag}
            </option>
          ))}
        </select>
        <select value={filter.status} onChange={(e) => patchFilter({ status: e.currentTarget.value as TodoFilter['status'] })} aria-label="按状态筛选">
          <option value={ALL}>全部状态</option>
          <option value="未完成">未完成</option>
          <option value="已完成">已完成</option>
        </select>
        <label class="check check-compact">
          <input type="checkbox" checked={filter.pinned_only} onChange={(e) => patchFilter({ pinned_only: e.currentTarget.checked })} />
          <span>仅置顶</span>
        </label>
        {isFiltering(filter) && (
          <button type="button" class="btn btn-ghost btn-small" onClick={() => setFilter(EMPTY_FILTER)}>
            重置
          </button>
        )}
      </div>

      {visible.length === 0 ? (
        <div class="empty">
          {todos.length === 0 ? '还没有任务，在上面输入一条，回车即可添加。' : '没有符合筛选条件的任务。'}
        </div>
      ) : (
        <ul class="task-list" aria-label="任务列表">
          {visible.map((todo) => {
            const id = todo._id || todo.id;
            const project = todo.project_id ? projectName(todo.project_id) : '';
            const dropClass =
              drag && drag.over === id && drag.id !== id ? `drop-${drag.place}` : '';
            return (
              <li
                key={id}
                data-id={id}
                class={`task-item ${todo.done ? 'done' : ''} ${todo.pinned ? 'pinned' : ''} ${drag?.id === id ? 'dragging' : ''} ${dropClass}`}
                draggable
                tabIndex={0}
                aria-label={titleOf(todo)}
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
                onKeyDown={(e) => {
                  if (e.target !== e.currentTarget) return;
                  if (e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
                    e.preventDefault();
                    reorder(moveByStep(allIds, visible.map((t) => t._id || t.id), id, e.key === 'ArrowUp' ? -1 : 1));
                  } else if (e.key === 'Enter') {
                    setEditing(todo);
                  } else if (e.key === ' ') {
                    e.preventDefault();
                    void update(todo, { done: !todo.done });
                  }
                }}
              >
                <span class="grip" title="拖动调整顺序（或 Alt+↑/↓）">
                  <Icon name="grip" size={16} />
                </span>
                <input
                  type="checkbox"
                  class="task-check"
                  checked={todo.done}
                  aria-label={todo.done ? '标记为未完成' : '标记为完成'}
                  onChange={() => void update(todo, { done: !todo.done })}
                />
                <div class="task-main" onDblClick={() => setEditing(todo)}>
                  <div class="task-title">{titleOf(todo)}</div>
                  <div class="task-meta">
                    <span class={`chip prio-${PRIORITY_CLASS[todo.priority] ?? 'mid'}`}>{todo.priority}</span>
                    {(todo.tags ?? []).map((tag) => (
                      <button type="button" key={tag} class="chip chip-tag" onClick={() => patchFilter({ tag })} title="按此标签筛选">
                        #{tag}
                      </button>
                    ))}
                    {todo.remind_at && (
                      <span class="chip" title="提醒">
                        <Icon name="bell" size={12} /> {todo.remind_at}
                      </span>
                    )}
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
                    class={`icon-btn ${todo.pinned ? 'on' : ''}`}
                    aria-label={todo.pinned ? '取消置顶' : '置顶'}
                    title={todo.pinned ? '取消置顶' : '置顶'}
                    aria-pressed={todo.pinned}
                    onClick={() => void update(todo, { pinned: !todo.pinned })}
                  >
                    <Icon name="pin" size={16} />
                  </button>
                  <button type="button" class="icon-btn" aria-label="编辑" title="编辑" onClick={() => setEditing(todo)}>
                    <Icon name="edit" size={16} />
                  </button>
                  <button type="button" class="icon-btn danger" aria-label="删除" title="删除" onClick={() => void remove(todo)}>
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
          onClose={() => setEditing(null)}
          onSave={async (patch) => !!(await update(editing, patch))}
        />
      )}
    </section>
  );
}
