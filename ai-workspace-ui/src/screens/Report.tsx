// The daily report, written by the program from today's notebook. A report
// of many projects runs to thousands of lines: only the lines in view are drawn.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { call } from '../bridge';
import { useApp } from '../app/context';
import { Icon } from '../components/Icon';
import { WindowedList } from '../components/WindowedList';
import { copyText } from '../logic/clipboard';
import { notify } from '../logic/notices';

/** A line of the report (14 px text at 1.85 line height), until measured. */
const LINE_ESTIMATE_PX = 26;

export function ReportScreen() {
  const { run, state } = useApp();
  const [report, setReport] = useState('');
  const [loading, setLoading] = useState(false);
  // Each line keeps its line break, so the text of the drawn lines reads (and copies) as the report.
  const lines = useMemo(() => {
    const shown = (report || (loading ? '正在生成…' : '')).split('\n');
    return shown.map((line, i) => (i < shown.length - 1 ? `${line}\n` : line));
  }, [report, loading]);

  const generate = async () => {
    setLoading(true);
    const text = await run(() => call('generate_daily_report'));
    setLoading(false);
    if (typeof text === 'string') setReport(text);
  };

  // Regenerate whenever the notebook changes while this screen is open.
  useEffect(() => {
    void generate();
  }, [state.last_saved]);

  const copy = async () => {
    const copied = await run(async () => {
      await copyText(report);
      return true;
    });
    if (copied) notify('success', '日报已复制到剪贴板');
  };

  return (
    <section class="screen screen-fill" aria-labelledby="report-title">
      <header class="screen-head">
        <div>
          <h1 id="report-title">日报</h1>
          <p class="muted">根据今天完成的任务、工作记录、专注和项目自动生成</p>
        </div>
        <div class="head-actions">
          <button type="button" class="btn" onClick={() => void generate()} disabled={loading}>
            {loading ? '生成中…' : '重新生成'}
          </button>
          <button type="button" class="btn btn-primary" onClick={() => void copy()} disabled={!report}>
            <Icon name="copy" size={16} /> 复制日报
          </button>
        </div>
      </header>
      <pre class="report card" data-testid="report-text" aria-busy={loading}>
        <WindowedList
          as="span"
          class="report-lines"
          items={lines}
          keyOf={(_, i) => String(i)}
          estimate={LINE_ESTIMATE_PX}
          row={(line) => <span class="report-line">{line}</span>}
        />
      </pre>
    </section>
  );
}
