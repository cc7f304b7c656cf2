// The date views and the filter bar of the tasks screen, and the filter itself,
// which is kept between sessions.
import { useEffect, useState } from 'preact/hooks';
import { Dropdown } from '../../components/Dropdown';
import { SearchField } from '../../components/SearchField';
import { SegmentedChoice } from '../../components/SegmentedChoice';
import { DATE_VIEWS, type DateView } from '../../logic/dates';
import { ALL, EMPTY_FILTER, isFiltering, type TodoFilter } from '../../logic/todos';
import { PRIORITIES } from '../../types';

const FILTER_KEY = 'quillmoor.todo-filter';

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

/** The filter of the task list, as it was left last time. */
export function useSavedFilter() {
  const [filter, setFilter] = useState<TodoFilter>(loadFilter);
  useEffect(() => {
    try {
      localStorage.setItem(FILTER_KEY, JSON.stringify(filter));
    } catch {
      // storage may be unavailable; filters then last for the session only
    }
  }, [filter]);
  return [filter, setFilter] as const;
}

const VIEW_CHOICES = DATE_VIEWS.map((view) => ({ value: view.id, label: view.label }));

export function TaskFilters(props: { filter: TodoFilter; tags: string[]; onPatch: (patch: Partial<TodoFilter>) => void; onReset: () => void }) {
  const { filter, onPatch: patchFilter } = props;
  return (
    <>
      <SegmentedChoice
        class="view-tabs"
        kind="tabs"
        label="任务视图"
        options={VIEW_CHOICES}
        value={filter.view}
        onChange={(view) => patchFilter({ view: view as DateView })}
      />

      <div class="filter-bar">
        <SearchField value={filter.keyword} onInput={(keyword) => patchFilter({ keyword })} placeholder="搜索任务（Ctrl+F）" label="搜索任务" />
        <Dropdown
          label="按优先级筛选"
          value={filter.priority}
          options={[{ value: ALL, label: '全部优先级' }, ...PRIORITIES.map((p) => ({ value: p, label: `${p}优先级` }))]}
          onChange={(value) => patchFilter({ priority: value as TodoFilter['priority'] })}
        />
        <Dropdown
          label="按标签筛选"
          value={filter.tag}
          options={[{ value: ALL, label: '全部标签' }, ...props.tags.map((tag) => ({ value: tag, label: `#${tag}` }))]}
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
          <button type="button" class="btn btn-ghost btn-small" onClick={props.onReset}>
            重置
          </button>
        )}
      </div>
    </>
  );
}
