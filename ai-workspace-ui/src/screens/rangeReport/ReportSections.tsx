// The lists of a weekly or monthly report: tasks done, work records, projects.
// Each draws only the rows in view: the first two scroll in a box of their
// own, the projects with the screen.
import { WindowedList } from '../../components/WindowedList';
import { shortDay, type RangeReport } from '../../logic/rangeReport';

/** A one-line row with its border, and a project's two lines, until measured. */
const LINE_ESTIMATE_PX = 34;
const PROJECT_ESTIMATE_PX = 56;

export function DoneTasks(props: { report: RangeReport }) {
  const { tasks } = props.report;
  return (
    <section class="card range-section" aria-labelledby="range-tasks-title">
      <h2 id="range-tasks-title">
        完成的任务 <span class="muted">{tasks.length}</span>
      </h2>
      {tasks.length === 0 ? (
        <p class="muted">这段时间没有完成的任务。</p>
      ) : (
        <div class="range-scroll">
          <WindowedList
            class="range-list"
            data-testid="range-task-list"
            items={tasks}
            keyOf={(task, i) => `${task.at}-${i}`}
            estimate={LINE_ESTIMATE_PX}
            row={(task) => (
              <li>
                <span class="range-day">{shortDay(task.day)}</span>
                <span class="range-text">{task.title}</span>
                {task.project && <span class="chip chip-project">{task.project}</span>}
              </li>
            )}
          />
        </div>
      )}
    </section>
  );
}

export function Records(props: { report: RangeReport }) {
  const { records } = props.report;
  return (
    <section class="card range-section" aria-labelledby="range-records-title">
      <h2 id="range-records-title">
        工作记录 <span class="muted">{records.length}</span>
      </h2>
      {records.length === 0 ? (
        <p class="muted">这段时间没有工作记录。</p>
      ) : (
        <div class="range-scroll">
          <WindowedList
            class="range-list"
            data-testid="range-record-list"
            items={records}
            keyOf={(record, i) => `${record.at}-${i}`}
            estimate={LINE_ESTIMATE_PX}
            row={(record) => (
              <li>
                <span class="range-day">{shortDay(record.day)}</span>
                <span class="chip chip-category">{record.category}</span>
                <span class="range-text range-record">{record.content}</span>
                {record.project && <span class="chip chip-project">{record.project}</span>}
              </li>
            )}
          />
        </div>
      )}
    </section>
  );
}

export function ProjectsProgress(props: { report: RangeReport }) {
  const { projects } = props.report;
  return (
    <section class="card range-section range-projects" aria-labelledby="range-projects-title">
      <h2 id="range-projects-title">项目进展</h2>
      {projects.length === 0 ? (
        <p class="muted">还没有项目。</p>
      ) : (
        <WindowedList
          class="range-list"
          data-testid="range-project-list"
          items={projects}
          keyOf={(p) => p.id}
          estimate={PROJECT_ESTIMATE_PX}
          row={(p) => {
            const done = [
              p.tasksDone > 0 && `完成任务 ${p.tasksDone} 项`,
              p.subtasksDone.length > 0 && `完成子任务 ${p.subtasksDone.length} 项`,
              p.records > 0 && `工作记录 ${p.records} 条`,
            ].filter(Boolean);
            return (
              <li class="range-project">
                <div class="range-project-head">
                  <span class="range-text">{p.name}</span>
                  <span class={`badge ${p.status === '进行中' ? 'badge-active' : 'badge-plan'}`}>{p.status}</span>
                  <span class="range-progress" role="progressbar" aria-label={`${p.name} 进度`} aria-valuenow={p.progress} aria-valuemin={0} aria-valuemax={100}>
                    <span style={{ width: `${p.progress}%` }} />
                  </span>
                  <span class="range-percent">{p.progress}%</span>
                </div>
                <p class="muted small">
                  {done.length ? `期内${done.join('，')}` : '期内没有新进展'}
                  {p.deadline && ` · 截止 ${p.deadline}`}
                  {p.subtasksDone.length > 0 && ` · ${p.subtasksDone.join('、')}`}
                </p>
              </li>
            );
          }}
        />
      )}
    </section>
  );
}
