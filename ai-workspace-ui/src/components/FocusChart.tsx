// Focus minutes per day as stacked bars, one colour per task, drawn as SVG.
import type { FocusDay } from '../logic/focusStats';

const WIDTH = 640;
const HEIGHT = 220;
const LEFT = 36; // room for the minute scale
const BOTTOM = 24; // room for the day labels
const TOP = 10;
// The tasks with the most minutes get their own colour; the rest share the last.
const COLOURS = ['var(--accent)', 'var(--info)', 'var(--warn)', '#9a6fb0', '#c2665a', 'var(--muted)'];
export const OTHER_TASKS = '其他';

/** A scale top that is a round number at or above `max`. */
function scaleTop(max: number): number {
  if (max <= 0) return 60;
  const steps = [10, 15, 30, 60, 90, 120, 180, 240, 360, 480, 600, 900, 1200];
  return steps.find((s) => s >= max) ?? Math.ceil(max / 600) * 600;
}

export function colourOf(task: string, named: readonly string[]): string {
  const at = named.indexOf(task);
  return COLOURS[at >= 0 ? at : COLOURS.length - 1];
}

export function FocusChart(props: { days: FocusDay[]; named: string[]; today: string }) {
  const { days, named } = props;
  const top = scaleTop(Math.max(0, ...days.map((d) => d.total)));
  const plotWidth = WIDTH - LEFT - 8;
  const plotHeight = HEIGHT - TOP - BOTTOM;
  const slot = plotWidth / Math.max(1, days.length);
  const barWidth = Math.max(4, Math.min(36, slot * 0.62));
  const y = (minutes: number) => TOP + plotHeight - (minutes / top) * plotHeight;
  const labelEvery = days.length > 10 ? 5 : 1;

  return (
    <svg
      class="focus-chart"
      viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
      role="img"
      aria-label={`专注分钟数，共 ${days.length} 天`}
      data-testid="focus-chart"
    >
      {[0, 0.5, 1].map((f) => (
        <g key={f} class="chart-grid">
          <line x1={LEFT} x2={WIDTH - 8} y1={y(top * f)} y2={y(top * f)} />
          <text x={LEFT - 6} y={y(top * f) + 4} text-anchor="end">
            {Math.round(top * f)}
          </text>
        </g>
      ))}
      {days.map((day, i) => {
        const x = LEFT + slot * i + (slot - barWidth) / 2;
        let below = 0;
        const label = `${day.day.slice(5)} 共 ${day.total} 分钟${day.tasks.map((t) => `\n${t.task}：${t.minutes} 分钟`).join('')}`;
        return (
          <g
            key={day.day}
            class={`chart-day ${day.day === props.today ? 'today' : ''}`}
            data-day={day.day}
            data-total={day.total}
          >
            <title>{label}</title>
            {day.tasks.map((t) => {
              const h = (t.minutes / top) * plotHeight;
              below += t.minutes;
              return (
                <rect
                  key={t.task}
                  x={x}
                  y={y(below)}
                  width={barWidth}
                  height={Math.max(1, h)}
                  rx={2}
                  fill={colourOf(t.task, named)}
                />
              );
            })}
            {(i % labelEvery === 0 || i === days.length - 1) && (
              <text class="chart-label" x={x + barWidth / 2} y={HEIGHT - 6} text-anchor="middle">
                {day.day === props.today ? '今天' : day.day.slice(5).replace('-', '/')}
              </text>
            )}
          </g>
        );
      })}
    </svg>
  );
}
