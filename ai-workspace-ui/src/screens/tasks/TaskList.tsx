// The task list: drag-to-reorder and keyboard moves, completion and deletion
// with undo, and the editor a row opens. Only the rows in view are drawn; the
// keyboard, a new task and an opened one scroll the list to rows not drawn yet.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useApp } from '../../app/context';
import { useOpenedTask } from '../../app/openTask';
import { useNow } from '../../app/useNow';
import { Icon } from '../../components/Icon';
import { WindowedList, type WindowedListHandle } from '../../components/WindowedList';
import { DATE_VIEWS, describeDate, describeDue, parseRemindAt, remindText } from '../../logic/dates';
import { isFiltering, moveByStep, moveNextTo, sortForDisplay, titleOf, type TodoFilter } from '../../logic/todos';
import { removedTodos, reopenPatch, taskHistory } from '../../logic/undo';
import { repeatLabel, repeatOfTodo } from '../../logic/repeatRules';
import type { Todo } from '../../types';
import { TaskEditor, type TaskPatch } from '../TaskEditor';
import { PRIORITY_CLASS, idOf, offerUndo, type ListFocus } from './common';

const FLASH_MS = 1600;
/** A one-line row with the gap below it, until rows have been measured. */
const ROW_ESTIMATE_PX = 48;

/**
 * The reminder chip of a row: in words when it can be read, as typed (and
 * marked) when not. It follows the clock itself, so a tick redraws the chips
 * of the rows in view and nothing else.
 */
function RemindChip(props: { todo: Todo }) {
  const { todo } = props;
  const now = useNow();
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

export function TaskList(props: {
  /** The rows shown, in order. */
  visible: Todo[];
  filter: TodoFilter;
  focus: ListFocus;
  /** The row just added, marked for a moment; onFlashed is called when the mark is gone. */
  flashId: string;
  onFlashed: () => void;
  onTagFilter: (tag: string) => void;
}) {
  const { visible, filter, flashId } = props;
  const { listRef, focusAfterRender, focusFrom, focusLater, setActiveId, rowOf, restore } = props.focus;
  const { state, stateCall } = useApp();
  const todos = state.todos ?? [];
  const [editing, setEditing] = useState<Todo | null>(null);
  const [drag, setDrag] = useState<{ id: string; over?: string; place?: 'before' | 'after' } | null>(null);
  const stateRef = useRef(state);
  stateRef.current = state;
  const list = useRef<WindowedListHandle>(null);

  const ordered = useMemo(() => sortForDisplay(todos), [todos]);
  const projectNames = useMemo(() => new Map(state.projects.map((p) => [p.id, p.name])), [state.projects]);
  const visibleIds = useMemo(() => visible.map(idOf), [visible]);
  const placeOf = useMemo(() => new Map(visibleIds.map((id, at) => [id, at])), [visibleIds]);
  const activeAt = placeOf.get(props.focus.activeId) ?? -1;

  /** Scrolls to the row of `id`, drawing it first when it is out of view; null when the list has no such row. */
  const reveal = (id: string, block: 'nearest' | 'center' = 'nearest') => {
    const at = placeOf.get(id);
    return at === undefined || !list.current ? Promise.resolve(null) : list.current.reveal(at, block);
  };

  /** Focuses the row of `id`: at once when it is drawn, else once it has been. */
  const focusRow = (id: string | undefined) => {
    if (!id) return;
    setActiveId(id);
    const drawn = rowOf(id);
    if (drawn) drawn.focus();
    else void reveal(id).then((row) => row?.focus({ preventScroll: true }));
  };

  // Only once the answer has arrived: a row that moved has lost the focus by then.
  useEffect(() => {
    const id = focusAfterRender.current;
    if (!id) return;
    focusAfterRender.current = '';
    const at = document.activeElement;
    if (at && at !== document.body && at !== focusFrom.current && at !== rowOf(id)) return;
    if (placeOf.has(id)) focusRow(id);
  }, [todos, editing]);

  useEffect(() => {
    if (!flashId) return;
    void reveal(flashId);
    const timer = setTimeout(props.onFlashed, FLASH_MS);
    return () => clearTimeout(timer);
  }, [flashId]);

  useOpenedTask(visible, (id) => reveal(id, 'center'));

  const update = (todo: Todo, patch: Partial<TaskPatch> & { done?: boolean }) => stateCall('update_todo', [idOf(todo), patch]);

  // Ctrl+Z waits for a completion or removal still on its way, then undoes it.
  const toggleDone = (todo: Todo) => taskHistory.during(toggleDoneNow(todo));
  const remove = (todo: Todo) => taskHistory.during(removeNow(todo));

  const toggleDoneNow = async (todo: Todo) => {
    const id = idOf(todo);
    focusLater(document.activeElement === rowOf(id) ? id : '');
    if (todo.done) {
      await update(todo, { done: false });
      return;
    }
    const before = structuredClone(todo);
    if (await update(todo, { done: true })) {
      offerUndo('已完成', () => {
        // The keyboard comes back to the row it was on (a redrawn list may have dropped it).
        const at = document.activeElement;
        if (!at || at === document.body || at === rowOf(id)) focusLater(id);
        return update(before, reopenPatch(before));
      });
    }
  };

  const reorder = (ids: string[] | null, focusId?: string) => {
    if (!ids) return;
    if (focusId) focusLater(focusId);
    void stateCall('reorder_todos', [ids]);
  };
  const allIds = useMemo(() => ordered.map(idOf), [ordered]);

  const removeNow = async (todo: Todo) => {
    const id = idOf(todo);
    const entries = removedTodos(stateRef.current.todos, (t) => idOf(t) === id);
    // The keyboard stays in the list: the next row, or the one above at the end.
    const at = placeOf.get(id) ?? -1;
    const neighbour = visibleIds[at + 1] ?? visibleIds[at - 1];
    focusLater(document.activeElement === rowOf(id) ? (neighbour ?? '') : '');
    if (!(await stateCall('delete_todo', [id]))) {
      focusAfterRender.current = '';
      return;
    }
    if (neighbour) setActiveId(neighbour);
    offerUndo('已删除', () => restore(entries));
  };

  const onRowKey = (event: KeyboardEvent, todo: Todo) => {
    if (event.target !== event.currentTarget) return;
    const id = idOf(todo);
    const at = placeOf.get(id) ?? -1;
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

  return (
    <>
      {visible.length === 0 ? (
        <div class="empty">
          {todos.length === 0
            ? '还没有任务，在上面输入一条，回车即可添加。'
            : filter.view !== 'all' && !isFiltering(filter)
              ? `“${DATE_VIEWS.find((v) => v.id === filter.view)?.label}”里没有任务。`
              : '没有符合筛选条件的任务。'}
        </div>
      ) : (
        <WindowedList
          class="task-list"
          aria-label="任务列表"
          items={visible}
          keyOf={idOf}
          estimate={ROW_ESTIMATE_PX}
          handle={list}
          listRef={listRef}
          row={(todo, at, drawn) => {
            const id = idOf(todo);
            const project = todo.project_id ? (projectNames.get(todo.project_id) ?? '') : '';
            const dropClass = drag && drag.over === id && drag.id !== id ? `drop-${drag.place}` : '';
            // The one row that Tab reaches: the last one used when it is drawn, else the first drawn.
            const tabStop = activeAt >= drawn.start && activeAt < drawn.end ? activeAt : drawn.start;
            return (
              <li
                data-id={id}
                class={`task-item ${todo.done ? 'done' : ''} ${todo.pinned ? 'pinned' : ''} ${drag?.id === id ? 'dragging' : ''} ${dropClass} ${flashId === id ? 'just-added' : ''}`}
                draggable
                tabIndex={at === tabStop ? 0 : -1}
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
                    <RemindChip todo={todo} />
                    {(todo.tags ?? []).map((tag) => (
                      <button type="button" key={tag} tabIndex={-1} class="chip chip-tag" onClick={() => props.onTagFilter(tag)} title="按此标签筛选">
                        #{tag}
                      </button>
                    ))}
                    {repeatOfTodo(todo) && (
                      <span class="chip" title="重复">
                        <Icon name="repeat" size={12} /> {repeatLabel(repeatOfTodo(todo))}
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
          }}
        />
      )}

      {editing && (
        <ClockedEditor
          todo={editing}
          projects={state.projects}
          onClose={() => {
            focusLater(idOf(editing));
            setEditing(null);
          }}
          onSave={async (patch) => !!(await update(editing, patch))}
        />
      )}
    </>
  );
}

/** The editor reads "明天" by a clock of its own, so the list is not drawn again at its ticks. */
function ClockedEditor(props: Omit<Parameters<typeof TaskEditor>[0], 'now'>) {
  return <TaskEditor {...props} now={useNow()} />;
}
