import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { ModalActions } from './ModalActions';

/** A dialog inside the page; Esc or a click on the backdrop closes it. */
export function Modal(props: { title: string; onClose: () => void; children: ComponentChildren; wide?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.stopPropagation();
        props.onClose();
      }
    };
    window.addEventListener('keydown', onKey, true);
    const root = box.current;
    const first =
      root?.querySelector<HTMLElement>('[data-autofocus]') ??
      root?.querySelector<HTMLElement>('input, textarea, select, button');
    first?.focus();
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  return (
    <div class="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div class={`modal ${props.wide ? 'modal-wide' : ''}`} role="dialog" aria-modal="true" aria-label={props.title} ref={box}>
        <h2 class="modal-title">{props.title}</h2>
        {props.children}
      </div>
    </div>
  );
}

export function ConfirmDialog(props: { text: string; okLabel: string; onAnswer: (ok: boolean) => void }) {
  return (
    <Modal title="请确认" onClose={() => props.onAnswer(false)}>
      <p class="confirm-text">{props.text}</p>
      <ModalActions
        confirmLabel={props.okLabel}
        tone="danger"
        autoFocus
        onCancel={() => props.onAnswer(false)}
        onConfirm={() => props.onAnswer(true)}
      />
    </Modal>
  );
}
