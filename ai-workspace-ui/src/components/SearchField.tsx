import { Icon } from './Icon';

/**
 * The search box of a screen. It carries the id `screen-search`, which Ctrl+F
 * focuses; Esc empties it.
 */
export function SearchField(props: { value: string; onInput: (value: string) => void; placeholder: string; label: string }) {
  return (
    <label class="search">
      <Icon name="search" size={16} />
      <input
        id="screen-search"
        type="search"
        value={props.value}
        onInput={(e) => props.onInput(e.currentTarget.value)}
        onKeyDown={(e) => e.key === 'Escape' && props.onInput('')}
        placeholder={props.placeholder}
        aria-label={props.label}
      />
    </label>
  );
}
