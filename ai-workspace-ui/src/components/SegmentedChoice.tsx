import type { ComponentChildren } from 'preact';

export interface SegmentedOption<T> {
  value: T;
  label: ComponentChildren;
}

/**
 * How the row announces itself: `tabs` (a tablist that switches a view),
 * `radio` (a radiogroup of settings) or `toggle` (a group of pressed buttons).
 */
export type SegmentedKind = 'tabs' | 'radio' | 'toggle';

const GROUP_ROLE: Record<SegmentedKind, 'tablist' | 'radiogroup' | 'group'> = { tabs: 'tablist', radio: 'radiogroup', toggle: 'group' };

/**
 * A row of buttons of which one is chosen (class `selected`). Every click calls
 * onChange, the chosen button's too. `fallback` is the option announced as
 * chosen when the value matches none of them (it is not drawn as selected).
 */
export function SegmentedChoice<T extends string | number>(props: {
  label: string;
  kind: SegmentedKind;
  options: readonly SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
  fallback?: T;
  class?: string;
}) {
  const { kind, value } = props;
  const known = props.options.some((o) => o.value === value);
  return (
    <div class={props.class ? `${props.class} segmented` : 'segmented'} role={GROUP_ROLE[kind]} aria-label={props.label}>
      {props.options.map((option) => {
        const selected = option.value === value;
        const announced = selected || (!known && props.fallback !== undefined && option.value === props.fallback);
        return (
          <button
            type="button"
            key={option.value}
            role={kind === 'tabs' ? 'tab' : kind === 'radio' ? 'radio' : undefined}
            aria-selected={kind === 'tabs' ? announced : undefined}
            aria-checked={kind === 'radio' ? announced : undefined}
            aria-pressed={kind === 'toggle' ? announced : undefined}
            class={selected ? 'selected' : ''}
            onClick={() => props.onChange(option.value)}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
