// The daily report, written by the program from today's notebook.
import { useEffect, useState } from 'preact/hooks';
import { call } from '../bridge';
import { useApp } from '../app/context';
import { Icon } from '../components/Icon';
import { copyText } from '../logic/clipboard';
import { notify } from '../logic/notices';

export function ReportScreen() {
  const { run, state } = useApp();
  const [report, setReport] = useState('');
  const [loading, setLoading] = useState(false);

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
        {report || (loading ? '正在生成…' : '')}
      </pre>
    </section>
  );
}
