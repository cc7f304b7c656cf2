// The weekly and monthly report, worked out in the page from the notebook:
// pick a week or a month, read the numbers and the charts, then copy the
// Markdown, save it as a file or hand it to 小Quillmoor to write up.
import { useMemo, useState } from 'preact/hooks';
import { useApp } from '../app/context';
import { callEnvelope } from '../bridge';
import { Icon } from '../components/Icon';
import { SegmentedChoice } from '../components/SegmentedChoice';
import { copyText } from '../logic/clipboard';
import { notify } from '../logic/notices';
import {
  buildRangeReport,
  rangeOf,
  rangeSpan,
  rangeTitle,
  reportFileName,
  reportMarkdown,
  reportName,
  reportQuestion,
  shiftRange,
  type DayRange,
  type RangeKind,
} from '../logic/rangeReport';
import { dateText } from '../logic/time';
import { DayBars } from './rangeReport/DayBars';
import { DoneTasks, ProjectsProgress, Records } from './rangeReport/ReportSections';

const KINDS = [
  { value: 'week' as const, label: '按周' },
  { value: 'month' as const, label: '按月' },
];
const UNIT_WORD: Record<RangeKind, string> = { week: '周', month: '月' };

export function RangeReportScreen() {
  const { state, run, chat, openChat } = useApp();
  const [range, setRange] = useState<DayRange>(() => rangeOf('week', new Date()));
  const report = useMemo(
    () => buildRangeReport(state, range),
    [state.todos, state.work_records, state.projects, state.focus_sessions, range],
  );
  const markdown = useMemo(() => reportMarkdown(report), [report]);
  const today = dateText();
  const current = rangeOf(range.kind, new Date());
  const unit = UNIT_WORD[range.kind];
  const name = reportName(range.kind);

  const copy = async () => {
    const copied = await run(async () => {
      await copyText(markdown);
      return true;
    });
    if (copied) notify('success', `${name}已复制为 Markdown`);
  };

  // Saved where the user picks, in the program's own save dialog (a page download does nothing in the desktop window).
  const save = async () => {
    const saved = await run(() => callEnvelope('save_markdown_file', reportFileName(range), markdown));
    if (saved?.ok && saved.filename) notify('success', `${name}已导出到 ${saved.filename}`);
  };

  // The material goes as the user's question; the answer streams in the chat panel.
  const ask = () => {
    const { loaded, running, switching } = chat.store.get();
    openChat();
    if (running) notify('info', '小Quillmoor 正在回答，等这次回答结束（或按 Esc 停止）再试');
    else if (!loaded || switching) notify('info', '对话还在读取，请稍后再试');
    else void chat.send(reportQuestion(report));
  };

  return (
    <section class="screen range-report" aria-labelledby="range-title">
      <header class="screen-head">
        <div>
          <h1 id="range-title">{name}</h1>
          <p class="muted" data-testid="range-span">
            {rangeTitle(range)} · {rangeSpan(range)}
          </p>
        </div>
        <div class="head-actions range-actions">
          <button type="button" class="btn btn-small" onClick={() => void copy()}>
            <Icon name="copy" size={15} /> 复制 Markdown
          </button>
          <button type="button" class="btn btn-small" onClick={() => void save()}>
            <Icon name="download" size={15} /> 导出 .md
          </button>
          <button type="button" class="btn btn-small btn-primary" onClick={ask}>
            <Icon name="chat" size={15} /> 让小Quillmoor写{name}
          </button>
        </div>
      </header>

      <div class="range-bar">
        <SegmentedChoice
          label="报告范围"
          kind="tabs"
          options={KINDS}
          value={range.kind}
          onChange={(kind) => setRange(rangeOf(kind, new Date()))}
        />
        <div class="range-nav" role="group" aria-label={`选择${unit}`}>
          <button type="button" class="btn btn-small" onClick={() => setRange(shiftRange(range, -1))}>
            <span aria-hidden="true">‹</span> 上一{unit}
          </button>
          <button
            type="button"
            class="btn btn-small"
            disabled={current.first === range.first}
            onClick={() => setRange(current)}
          >
            本{unit}
          </button>
          <button type="button" class="btn btn-small" onClick={() => setRange(shiftRange(range, 1))}>
            下一{unit} <span aria-hidden="true">›</span>
          </button>
        </div>
      </div>

      <div class="range-stats">
        <div class="card range-stat">
          <span class="muted">完成任务</span>
          <strong data-testid="range-tasks">{report.tasks.length}</strong>
          <span class="muted">项</span>
        </div>
        <div class="card range-stat">
          <span class="muted">工作记录</span>
          <strong data-testid="range-records">{report.records.length}</strong>
          <span class="muted">条</span>
        </div>
        <div class="card range-stat">
          <span class="muted">专注</span>
          <strong data-testid="range-focus">{report.focus.minutes}</strong>
          <span class="muted">分钟 · {report.focus.sessions} 次</span>
        </div>
      </div>

      <div class="range-charts">
        <div class="card range-chart">
          <h2>每日专注（分钟）</h2>
          <DayBars
            days={report.days.map((d) => ({ day: d.day, value: d.focusMinutes }))}
            what="每日专注"
            unit="分钟"
            today={today}
            tone="focus"
            testId="range-focus-chart"
          />
        </div>
        <div class="card range-chart">
          <h2>每日完成任务（项）</h2>
          <DayBars
            days={report.days.map((d) => ({ day: d.day, value: d.tasksDone }))}
            what="每日完成任务"
            unit="项"
            today={today}
            tone="tasks"
            testId="range-tasks-chart"
          />
        </div>
      </div>

      <div class="range-lists">
        <DoneTasks report={report} />
        <Records report={report} />
      </div>
      <ProjectsProgress report={report} />
    </section>
  );
}
