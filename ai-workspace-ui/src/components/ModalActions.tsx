import type { ComponentChildren } from 'preact';

/**
 * The button row at the foot of a dialog (or of an inline editor): an optional
 * cancel button, then the confirming one. Without onConfirm the confirming
 * button submits the surrounding form.
 */
export function ModalActions(props: {
  confirmLabel: ComponentChildren;
  onConfirm?: () => void;
  onCancel?: () => void;
  cancelLabel?: string;
  tone?: 'primary' | 'danger';
  small?: boolean;
  disabled?: boolean;
  /** The confirming button takes the focus when the dialog opens. */
  autoFocus?: boolean;
  class?: string;
}) {
  const size = props.small ? ' btn-small' : '';
  return (
    <div class={props.class ? `modal-actions ${props.class}` : 'modal-actions'}>
      {props.onCancel && (
        <button type="button" class={`btn${size}`} onClick={props.onCancel}>
          {props.cancelLabel ?? '取消'}
        </button>
      )}
      <button
        type={props.onConfirm ? 'button' : 'submit'}
        class={`btn btn-${props.tone ?? 'primary'}${size}`}
        data-autofocus={props.autoFocus || undefined}
        disabled={props.disabled}
        onClick={props.onConfirm}
      >
        {props.confirmLabel}
      </button>
    </div>
  );
}
