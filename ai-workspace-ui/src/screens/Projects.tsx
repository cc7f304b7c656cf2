// Projects: cards with progress, status, goal, deadline and sub-tasks, in rows
// of as many as fit; only the rows in view are drawn.
import { useLayoutEffect, useMemo, useState } from 'preact/hooks';
import { useApp } from '../app/context';
import { Icon } from '../components/Icon';
import { Modal } from '../components/Modal';
import { ModalActions } from '../components/ModalActions';
import { WindowedList } from '../components/WindowedList';
import { addSubtask, daysUntil, orderedSubtasks, progressProblem, removeSubtask, setSubtaskDone } from '../logic/projects';
import { nowText } from '../logic/time';
import { PROJECT_STATUSES, type Project, type ProjectStatus } from '../types';

interface ProjectDraft {
  name: string;
  description: string;
  goal: string;
  deadline: string;
  status: ProjectStatus;
  progress: number;
}

function ProjectForm(props: {
  title: string;
  initial: ProjectDraft;
  hasSubtasks: boolean;
  onSave: (draft: ProjectDraft) => Promise<boolean>;
  onClose: () => void;
}) {
  const [draft, setDraft] = useState(props.initial);
  const [saving, setSaving] = useState(false);
  // The progress as typed, so that "250" can be pointed out instead of silently changed.
  const [progressText, setProgressText] = useState(String(props.initial.progress ?? 0));
  const [progressError, setProgressError] = useState('');
  const set = (patch: Partial<ProjectDraft>) => setDraft({ ...draft, ...patch });
  const submit = async (event: Event) => {
    event.preventDefault();
    if (saving) return;
    if (!props.hasSubtasks && progressProblem(progressText)) {
      setProgressError(progressProblem(progressText));
      return;
    }
    setSaving(true);
    const ok = await props.onSave(draft);
    setSaving(false);
    if (ok) props.onClose();
  };
  return (
    <Modal title={props.title} onClose={props.onClose} wide>
      <form class="form-grid" onSubmit={submit} noValidate>
        <label class="field field-wide">
          <span>项目名称</span>
          <input name="name" value={draft.name} onInput={(e) => set({ name: e.currentTarget.value })} data-autofocus />
        </label>
        <label class="field">
          <span>状态</span>
          <select name="status" value={draft.status} onChange={(e) => set({ status: e.currentTarget.value as ProjectStatus })}>
            {PROJECT_STATUSES.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
        </label>
        <label class="field">
          <span>截止日期</span>
          <input name="deadline" type="date" value={draft.deadline} onInput={(e) => set({ deadline: e.currentTarget.value })} />
        </label>
        <label class="field field-wide">
          <span>目标</span>
          <input name="goal" value={draft.goal} onInput={(e) => set({ goal: e.currentTarget.value })} placeholder="做成什么样算完成" />
        </label>
        <label class="field field-wide">
          <span>描述</span>
          <textarea name="description" rows={3} value={draft.description} onInput={(e) => set({ description: e.currentTarget.value })} />
        </label>
        {!props.hasSubtasks && (
          <label class="field">
            <span>进度（%）</span>
            <input
              name="progress"
              type="number"
              min={0}
              max={100}
              value={progressText}
              aria-invalid={!!progressError}
              aria-describedby={progressError ? 'project-progress-error' : undefined}
              onInput={(e) => {
                setProgressText(e.currentTarget.value);
                setProgressError('');
                if (!progressProblem(e.currentTarget.value)) set({ progress: Number(e.currentTarget.value) });
              }}
            />
            {progressError && (
              <small class="field-error" id="project-progress-error" role="alert">
                {progressError}
              </small>
            )}
          </label>
        )}
        <ModalActions class="field-wide" confirmLabel="保存" disabled={saving} onCancel={props.onClose} />
      </form>
    </Modal>
  );
}

function ProjectCard(props: { project: Project; linkedTodos: number; onEdit: () => void }) {
  const { stateCall, confirm } = useApp();
  const { project, linkedTodos } = props;
  const [newTask, setNewTask] = useState('');
  const tasks = project.tasks ?? [];
  const left = project.deadline ? daysUntil(project.deadline) : null;

  const saveTasks = (next: Project['tasks']) => stateCall('update_project', [project.id, { tasks: next }]);

  const add = async () => {
    const next = addSubtask(tasks, newTask);
    if (next && (await saveTasks(next))) setNewTask('');
  };

  const remove = async () => {
    if (await confirm(`删除项目“${project.name || '未命名项目'}”？关联的任务和记录会保留。`, '删除'))
      void stateCall('delete_project', [project.id]);
  };

  return (
    <article class="card project-card" aria-label={project.name || '未命名项目'}>
      <header class="project-head">
        <div class="project-title">
          <h2>{project.name || '未命名项目'}</h2>
          <button
            type="button"
            class={`badge ${project.status === '进行中' ? 'badge-active' : 'badge-plan'}`}
            title="切换状态"
            onClick={() =>
              void stateCall('update_project', [project.id, { status: project.status === '进行中' ? '规划中' : '进行中' }])
            }
          >
            {project.status}
          </button>
        </div>
        <div class="row-actions">
          <button type="button" class="icon-btn" aria-label="编辑项目" title="编辑" onClick={props.onEdit}>
            <Icon name="edit" size={16} />
          </button>
          <button type="button" class="icon-btn danger" aria-label="删除项目" title="删除" onClick={() => void remove()}>
            <Icon name="trash" size={16} />
          </button>
        </div>
      </header>
      {project.description && <p class="project-desc">{project.description}</p>}
      <div class="project-facts">
        {project.goal && (
          <span>
            <Icon name="flag" size={13} /> {project.goal}
          </span>
        )}
        {project.deadline && (
          <span class={left !== null && left < 0 ? 'overdue' : left !== null && left <= 3 ? 'due-soon' : ''}>
            截止 {project.deadline}
            {left !== null && (left < 0 ? `（逾期 ${-left} 天）` : left === 0 ? '（今天）' : `（还剩 ${left} 天）`)}
          </span>
        )}
        {linkedTodos > 0 && <span>{linkedTodos} 个关联待办</span>}
      </div>
      <div class="progress" role="progressbar" aria-valuenow={project.progress} aria-valuemin={0} aria-valuemax={100} aria-label="项目进度">
        <div class="progress-fill" style={{ width: `${Math.max(0, Math.min(100, project.progress ?? 0))}%` }} />
      </div>
      <div class="progress-text">
        <span>进度 {project.progress ?? 0}%</span>
        {tasks.length > 0 && (
          <span class="muted">
            {tasks.filter((t) => t.done).length}/{tasks.length} 个子任务
          </span>
        )}
      </div>
      <ul class="subtask-list">
        {orderedSubtasks(tasks).map(({ task, index }) => (
          <li key={task.id ?? index} class={`subtask ${task.done ? 'done' : ''}`}>
            <label class="check">
              <input
                type="checkbox"
                checked={!!task.done}
                onChange={(e) => void saveTasks(setSubtaskDone(tasks, index, e.currentTarget.checked, nowText()))}
              />
              <span>{task.title}</span>
            </label>
            <button
              type="button"
              class="icon-btn danger subtle"
              aria-label={`删除子任务 ${task.title}`}
              onClick={() => void saveTasks(removeSubtask(tasks, index))}
            >
              <Icon name="close" size={14} />
            </button>
          </li>
        ))}
      </ul>
      <form
        class="subtask-add"
        onSubmit={(e) => {
          e.preventDefault();
          void add();
        }}
      >
        <input
          value={newTask}
          onInput={(e) => setNewTask(e.currentTarget.value)}
          onKeyDown={(e) => e.key === 'Escape' && setNewTask('')}
          placeholder="添加子任务，回车保存"
          aria-label={`为 ${project.name} 添加子任务`}
        />
      </form>
    </article>
  );
}

/** The narrowest a card may be, and the space between cards. */
const CARD_MIN_PX = 300;
const CARD_GAP_PX = 12;
/** A row of cards with two sub-tasks, and the gap below it, until rows have been measured. */
const ROW_ESTIMATE_PX = 280;

/**
 * How many cards fit side by side in the element given to the returned ref,
 * as a grid filling its width with cards of CARD_MIN_PX or more would lay them.
 */
function useColumns(): [number, (el: HTMLElement | null) => void] {
  const [element, setElement] = useState<HTMLElement | null>(null);
  const [columns, setColumns] = useState(1);
  useLayoutEffect(() => {
    if (!element) return;
    const fit = () => setColumns(Math.max(1, Math.floor((element.clientWidth + CARD_GAP_PX) / (CARD_MIN_PX + CARD_GAP_PX))));
    fit();
    if (typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(fit);
    watch.observe(element);
    return () => watch.disconnect();
  }, [element]);
  return [columns, setElement];
}

export function ProjectsScreen() {
  const { state, stateCall } = useApp();
  const projects = state.projects ?? [];
  const [form, setForm] = useState<{ project: Project | null } | null>(null);
  const [columns, grid] = useColumns();
  const rows = useMemo(() => {
    const cut: Project[][] = [];
    for (let i = 0; i < projects.length; i += columns) cut.push(projects.slice(i, i + columns));
    return cut;
  }, [projects, columns]);
  // Open tasks per project, counted once rather than by every card.
  const openTodos = useMemo(() => {
    const counts = new Map<string, number>();
    for (const todo of state.todos ?? []) {
      if (!todo.done && todo.project_id) counts.set(todo.project_id, (counts.get(todo.project_id) ?? 0) + 1);
    }
    return counts;
  }, [state.todos]);

  const toDraft = (p: Project | null): ProjectDraft => ({
    name: p?.name ?? '',
    description: p?.description ?? '',
    goal: p?.goal ?? '',
    deadline: p?.deadline ?? '',
    status: p?.status ?? '规划中',
    progress: p?.progress ?? 0,
  });

  const save = async (draft: ProjectDraft) => {
    const editing = form?.project;
    const body: Record<string, unknown> = {
      name: draft.name.trim(),
      description: draft.description.trim(),
      goal: draft.goal.trim(),
      deadline: draft.deadline,
      status: draft.status,
    };
    if (!editing || (editing.tasks ?? []).length === 0) body.progress = Math.max(0, Math.min(100, Math.round(draft.progress)));
    const next = editing ? await stateCall('update_project', [editing.id, body]) : await stateCall('add_project', [body]);
    return !!next;
  };

  const active = projects.filter((p) => p.status === '进行中').length;

  return (
    <section class="screen" aria-labelledby="projects-title">
      <header class="screen-head">
        <div>
          <h1 id="projects-title">项目</h1>
          <p class="muted">
            进行中 {active} · 规划中 {projects.length - active}
          </p>
        </div>
        <button type="button" class="btn btn-primary" onClick={() => setForm({ project: null })}>
          <Icon name="plus" size={16} /> 新建项目
        </button>
      </header>
      {projects.length === 0 ? (
        <div class="empty">还没有项目。新建一个项目，用子任务跟踪它的进度。</div>
      ) : (
        <WindowedList
          as="div"
          class="project-rows"
          listRef={grid}
          items={rows}
          keyOf={(row) => row[0].id}
          estimate={ROW_ESTIMATE_PX}
          row={(row) => (
            <div class="project-grid" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
              {row.map((project) => (
                <ProjectCard key={project.id} project={project} linkedTodos={openTodos.get(project.id) ?? 0} onEdit={() => setForm({ project })} />
              ))}
            </div>
          )}
        />
      )}
      {form && (
        <ProjectForm
          title={form.project ? '编辑项目' : '新建项目'}
          initial={toDraft(form.project)}
          hasSubtasks={(form.project?.tasks ?? []).length > 0}
          onSave={save}
          onClose={() => setForm(null)}
        />
      )}
    </section>
  );
}
