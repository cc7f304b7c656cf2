// A drop-down drawn by the page, the same in every window: a button that
// shows the choice and a list to pick from with the mouse or the keyboard
// (↑/↓, Home/End, Enter or Space to pick, Esc to close).
import { useEffect, useRef, useState } from 'preact/hooks';

export interface DropdownOption<T extends string> {
  value: T;
  label: string;
}

let nextListId = 1;

export function Dropdown<T extends string>(props: {
  label: string;
  value: T;
  options: DropdownOption<T>[];
  onChange: (value: T) => void;
  class?: string;
}) {
  const { options } = props;
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const listId = useRef(`dropdown-${nextListId++}`).current;
  const chosen = Math.max(
    0,
    options.findIndex((o) => o.value === props.value),
  );

  useEffect(() => {
    if (!open) return;
    const away = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', away);
    return () => document.removeEventListener('mousedown', away);
  }, [open]);

  const show = () => {
    setActive(chosen);
    setOpen(true);
  };
  const pick = (index: number) => {
    setOpen(false);
    const option = options[index];
    if (option && option.value !== props.value) props.onChange(option.value);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const last = options.length - 1;
    if (!open) {
      if (['ArrowDown', 'ArrowUp', 'Enter', ' '].includes(event.key)) {
        event.preventDefault();
        show();
      }
      return;
    }
    const moves: Record<string, number> = {
      ArrowDown: Math.min(last, active + 1),
      ArrowUp: Math.max(0, active - 1),
      Home: 0,
      End: last,
    };
    if (event.key in moves) {
      event.preventDefault();
      setActive(moves[event.key]);
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      pick(active);
    } else if (event.key === 'Escape') {
      // closes the list only, not the screen's own Esc
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    } else if (event.key === 'Tab') {
      setOpen(false);
    }
  };

  return (
    <div class={`dropdown ${props.class ?? ''}`} ref={root}>
      <button
        type="button"
        class="dropdown-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-activedescendant={open ? `${listId}-${active}` : undefined}
        aria-label={props.label}
        title={props.label}
        onClick={() => (open ? setOpen(false) : show())}
        onKeyDown={onKeyDown}
      >
        <span class="dropdown-value">{options[chosen]?.label ?? ''}</span>
        <span class="dropdown-caret" aria-hidden="true" />
      </button>
      {open && (
        <ul class="dropdown-menu" role="listbox" id={listId} aria-label={props.label}>
          {options.map((option, index) => (
            <li
              key={option.value}
              id={`${listId}-${index}`}
              role="option"
              aria-selected={index === chosen}
              class={`dropdown-option ${index === active ? 'active' : ''}`}
              onMouseDown={(e) => e.preventDefault()}
              onMouseEnter={() => setActive(index)}
              onClick={() => pick(index)}
            >
              {option.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
