// Tasks: quick add, date views and filters, the list with drag-to-reorder and
// keyboard moves, undo instead of confirmation, and the editor.
import { useMemo, useState } from 'preact/hooks';
import { useApp } from '../app/context';
import { useNow, useViewClock } from '../app/useNow';
import { notify } from '../logic/notices';
import { EMPTY_FILTER, collectTags, titleOf, visibleTodos, type TodoFilter } from '../logic/todos';
import { removedTodos, taskHistory } from '../logic/undo';
import type { Todo } from '../types';
import { idOf, offerUndo, useListFocus, useTaskUndo } from './tasks/common';
import { TaskAddBar } from './tasks/TaskAddBar';
import { TaskFilters, useSavedFilter } from './tasks/TaskFilters';
import { TaskList } from './tasks/TaskList';

export function TasksScreen() {
  const { state, stateCall } = useApp();
  const todos = state.todos ?? [];
  const [filter, setFilter] = useSavedFilter();
  const [flashId, setFlashId] = useState('');
  const focus = useListFocus();

  // Worked out again when the tasks or the filter change, or when the clock moves a task into or out of the view.
  const viewNow = useViewClock(filter.view, todos);
  const visible = useMemo(() => visibleTodos(todos, filter, viewNow), [todos, filter, viewNow]);
  const tagChoices = useMemo(() => collectTags(todos), [todos]);
  const patchFilter = (patch: Partial<TodoFilter>) => setFilter((f) => ({ ...f, ...patch }));

  const onAdded = (added: Todo) => {
    if (visibleTodos([added], filter, new Date()).length === 0) {
      notify('success', `已添加“${titleOf(added)}”（当前视图中未显示）`, { topic: 'add_todo' });
    } else {
      setFlashId(idOf(added));
    }
  };

  const clearCompleted = () =>
    taskHistory.during(
      (async () => {
        const entries = removedTodos(todos, (t) => t.done);
        if (entries.length === 0) return;
        if (await stateCall('clear_completed', [])) offerUndo(`已清除 ${entries.length} 个已完成任务`, () => focus.restore(entries));
      })(),
    );

  useTaskUndo();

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

      <ClockedAddBar onAdded={onAdded} />

      <TaskFilters filter={filter} tags={tagChoices} onPatch={patchFilter} onReset={() => setFilter({ ...EMPTY_FILTER, view: filter.view })} />

      <TaskList
        visible={visible}
        filter={filter}
        focus={focus}
        flashId={flashId}
        onFlashed={() => setFlashId('')}
        onTagFilter={(tag) => patchFilter({ tag })}
      />
    </section>
  );
}

/** The add box reads "明天" by a clock of its own, so the list is not drawn again at its ticks. */
function ClockedAddBar(props: { onAdded: (added: Todo) => void }) {
  return <TaskAddBar now={useNow()} onAdded={props.onAdded} />;
}
