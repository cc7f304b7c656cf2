// One bar per day, drawn as SVG. The picture carries its numbers in its label,
// and the same sentence stands under it as text.
import { barsSummary, scaleTop, shortDay, weekdayOf } from '../../logic/rangeReport';

const WIDTH = 360;
const HEIGHT = 160;
const LEFT = 28; // room for the scale
const BOTTOM = 22; // room for the day labels
const TOP = 16; // room for the numbers above the bars
/** Up to this many days each bar shows its number and its weekday. */
const LABELLED_DAYS = 10;

export function DayBars(props: {
  days: readonly { day: string; value: number }[];
  /** What the bars count, e.g. "每日专注". */
  what: string;
  unit: string;
  today: string;
  tone: 'focus' | 'tasks';
  testId: string;
}) {
  const { days, unit } = props;
  const top = scaleTop(Math.max(0, ...days.map((d) => d.value)));
  const plotWidth = WIDTH - LEFT - 6;
  const plotHeight = HEIGHT - TOP - BOTTOM;
  const slot = plotWidth / Math.max(1, days.length);
  const barWidth = Math.max(4, Math.min(40, slot * 0.6));
  const y = (value: number) => TOP + plotHeight - (value / top) * plotHeight;
  const few = days.length <= LABELLED_DAYS;
  const summary = barsSummary(days, props.what, unit);

  return (
    <figure class="day-bars">
      <svg
        class={`day-bars-chart tone-${props.tone}`}
        viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
        role="img"
        aria-label={summary}
        data-testid={props.testId}
      >
        {[0, 0.5, 1].map((f) => (
          <g key={f} class="chart-grid">
            <line x1={LEFT} x2={WIDTH - 6} y1={y(top * f)} y2={y(top * f)} />
            {f !== 0.5 && (
              <text x={LEFT - 6} y={y(top * f) + 4} text-anchor="end">
                {top * f}
              </text>
            )}
          </g>
        ))}
        {days.map((d, i) => {
          const x = LEFT + slot * i + (slot - barWidth) / 2;
          const date = Number(d.day.slice(8));
          const labelled = few || date === 1 || date % 5 === 0;
          return (
            <g key={d.day} class={`day-bar ${d.day === props.today ? 'today' : ''}`} data-day={d.day} data-value={d.value}>
              <title>{`${shortDay(d.day)}：${d.value} ${unit}`}</title>
              {d.value > 0 && <rect x={x} y={y(d.value)} width={barWidth} height={Math.max(1, (d.value / top) * plotHeight)} rx={3} />}
              {few && d.value > 0 && (
                <text class="bar-value" x={x + barWidth / 2} y={y(d.value) - 4} text-anchor="middle">
                  {d.value}
                </text>
              )}
              {labelled && (
                <text class="chart-label" x={x + barWidth / 2} y={HEIGHT - 6} text-anchor="middle">
                  {few ? weekdayOf(d.day) : date}
                </text>
              )}
            </g>
          );
        })}
      </svg>
      <figcaption class="muted small">{summary}</figcaption>
    </figure>
  );
}
