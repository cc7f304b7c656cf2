import { REPEAT_CHOICES, choiceOf, repeatLabel, type Repeat } from '../logic/repeatRules';

/**
 * The repeat of a task: the menu's choices, and a repeat the menu does not list
 * (每周一三五, typed into quick add) as one more choice so that it is kept.
 */
export function RepeatSelect(props: { value: Repeat | null; onChange: (rule: Repeat | null) => void; label?: string; name?: string }) {
  const current = choiceOf(props.value);
  const pick = (id: string) => {
    if (id === 'custom') return;
    props.onChange(REPEAT_CHOICES.find((c) => c.id === id)?.rule ?? null);
  };
  return (
    <select value={current} onChange={(e) => pick(e.currentTarget.value)} aria-label={props.label} name={props.name}>
      {REPEAT_CHOICES.map((c) => (
        <option key={c.id} value={c.id}>
          {c.label}
        </option>
      ))}
      {current === 'custom' && <option value="custom">{repeatLabel(props.value)}</option>}
    </select>
  );
}
