// Work records: a quick composer and the journal grouped by day. Only the days
// and records in view are drawn.
import { useMemo, useState } from 'preact/hooks';
import { useApp } from '../app/context';
import { Icon } from '../components/Icon';
import { ModalActions } from '../components/ModalActions';
import { ProjectSelect } from '../components/ProjectSelect';
import { SearchField } from '../components/SearchField';
import { WindowedList } from '../components/WindowedList';
import { categoryChoices, filterRecords, groupByDay } from '../logic/records';
import { clockOf, dayLabel } from '../logic/time';
import { parseTags } from '../logic/todos';
import type { Project, WorkRecord } from '../types';

interface Draft {
  content: string;
  category: string;
  tags: string;
  project_id: string;
}

const emptyDraft = (category = '未分类'): Draft => ({ content: '', category, tags: '', project_id: '' });

/** A day's heading with a few records, and one record, with the gaps after them, until measured. */
const DAY_ESTIMATE_PX = 260;
const RECORD_ESTIMATE_PX = 76;

function DraftFields(props: {
  draft: Draft;
  onChange: (draft: Draft) => void;
  categories: string[];
  projects: Project[];
  onSubmit: () => void;
  onCancel?: () => void;
  autoFocus?: boolean;
  idPrefix: string;
}) {
  const { draft, onChange } = props;
  const set = (patch: Partial<Draft>) => onChange({ ...draft, ...patch });
  return (
    <>
      <textarea
        class="record-input"
        rows={2}
        value={draft.content}
        autoFocus={props.autoFocus}
        aria-label="记录内容"
        placeholder="今天做了什么？回车保存，Shift+回车换行"
        onInput={(e) => set({ content: e.currentTarget.value })}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
            e.preventDefault();
            props.onSubmit();
          } else if (e.key === 'Escape' && props.onCancel) {
            e.preventDefault();
            props.onCancel();
          }
        }}
      />
      <div class="record-options">
        <input
          list={`${props.idPrefix}-categories`}
          value={draft.category}
          onInput={(e) => set({ category: e.currentTarget.value })}
          aria-label="分类"
          placeholder="分类"
        />
        <datalist id={`${props.idPrefix}-categories`}>
          {props.categories.map((c) => (
            <option key={c} value={c} />
          ))}
        </datalist>
        <input value={draft.tags} onInput={(e) => set({ tags: e.currentTarget.value })} aria-label="标签" placeholder="标签，用逗号分隔" />
        <ProjectSelect value={draft.project_id} onChange={(project_id) => set({ project_id })} projects={props.projects} label="关联项目" />
      </div>
    </>
  );
}

export function RecordsScreen() {
  const { state, stateCall, confirm } = useApp();
  const records = state.work_records ?? [];
  const [draft, setDraft] = useState<Draft>(emptyDraft());
  const [keyword, setKeyword] = useState('');
  const [category, setCategory] = useState('全部');
  const [editing, setEditing] = useState<{ id: string; draft: Draft } | null>(null);

  const categories = useMemo(() => categoryChoices(records), [records]);
  const days = useMemo(() => groupByDay(filterRecords(records, keyword, category)), [records, keyword, category]);
  const projectNames = useMemo(() => new Map(state.projects.map((p) => [p.id, p.name])), [state.projects]);
  const projectName = (id: string) => projectNames.get(id) || '';

  const payload = (d: Draft) => ({
    content: d.content.trim(),
    category: d.category.trim() || '未分类',
    tags: parseTags(d.tags),
    project_id: d.project_id,
  });

  const add = async () => {
    const next = await stateCall('add_work_record', [payload(draft)]);
    if (next) setDraft(emptyDraft(draft.category));
  };

  const saveEdit = async () => {
    if (!editing) return;
    const next = await stateCall('update_work_record', [editing.id, payload(editing.draft)]);
    if (next) setEditing(null);
  };

  const remove = async (record: WorkRecord) => {
    if (await confirm('删除这条工作记录？', '删除')) void stateCall('delete_work_record', [record.id]);
  };

  return (
    <section class="screen" aria-labelledby="records-title">
      <header class="screen-head">
        <div>
          <h1 id="records-title">工作记录</h1>
          <p class="muted">共 {records.length} 条，按日期归档</p>
        </div>
      </header>

      <form
        class="card composer"
        onSubmit={(e) => {
          e.preventDefault();
          void add();
        }}
      >
        <DraftFields
          draft={draft}
          onChange={setDraft}
          categories={categories}
          projects={state.projects}
          onSubmit={() => void add()}
          idPrefix="new-record"
        />
        <button type="submit" class="btn btn-primary btn-small composer-submit">
          记录
        </button>
      </form>

      <div class="filter-bar">
        <SearchField value={keyword} onInput={setKeyword} placeholder="搜索记录（Ctrl+F）" label="搜索记录" />
        <select value={category} onChange={(e) => setCategory(e.currentTarget.value)} aria-label="按分类筛选">
          <option value="全部">全部分类</option>
          {categories.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
      </div>

      {days.length === 0 ? (
        <div class="empty">{records.length === 0 ? '还没有工作记录，写下今天做的第一件事吧。' : '没有符合条件的记录。'}</div>
      ) : (
        <WindowedList
          as="div"
          class="record-days"
          items={days}
          keyOf={(group) => group.day}
          estimate={DAY_ESTIMATE_PX}
          row={(group) => (
            <section class="day-group" aria-label={group.day || '日期未知'}>
              <h2 class="day-head">
                <span>{group.day || '日期未知'}</span>
                <span class="muted">
                  {group.day ? dayLabel(group.day) : ''} · {group.records.length} 条
                </span>
              </h2>
              <WindowedList
                class="record-list"
                items={group.records}
                keyOf={(record) => record.id}
                estimate={RECORD_ESTIMATE_PX}
                row={(record) =>
                  editing?.id === record.id ? (
                    <li class="record-item card editing">
                      <DraftFields
                        draft={editing.draft}
                        onChange={(d) => setEditing({ id: record.id, draft: d })}
                        categories={categories}
                        projects={state.projects}
                        onSubmit={() => void saveEdit()}
                        onCancel={() => setEditing(null)}
                        autoFocus
                        idPrefix={`edit-${record.id}`}
                      />
                      <ModalActions confirmLabel="保存" small onCancel={() => setEditing(null)} onConfirm={() => void saveEdit()} />
                    </li>
                  ) : (
                    <li class="record-item card">
                      <div class="record-time">{clockOf(record.created_at)}</div>
                      <div class="record-body">
                        <div class="record-content">{record.content}</div>
                        <div class="task-meta">
                          <span class="chip chip-category">{record.category || '未分类'}</span>
                          {(record.tags ?? []).map((tag) => (
                            <span key={tag} class="chip chip-tag">
                              #{tag}
                            </span>
                          ))}
                          {record.project_id && projectName(record.project_id) && (
                            <span class="chip chip-project">
                              <Icon name="projects" size={12} /> {projectName(record.project_id)}
                            </span>
                          )}
                        </div>
                      </div>
                      <div class="row-actions">
                        <button
                          type="button"
                          class="icon-btn"
                          aria-label="编辑记录"
                          title="编辑"
                          onClick={() =>
                            setEditing({
                              id: record.id,
                              draft: {
                                content: record.content,
                                category: record.category || '未分类',
                                tags: (record.tags ?? []).join('，'),
                                project_id: record.project_id ?? '',
                              },
                            })
                          }
                        >
                          <Icon name="edit" size={16} />
                        </button>
                        <button type="button" class="icon-btn danger" aria-label="删除记录" title="删除" onClick={() => void remove(record)}>
                          <Icon name="trash" size={16} />
                        </button>
                      </div>
                    </li>
                  )
                }
              />
            </section>
          )}
        />
      )}
    </section>
  );
}
