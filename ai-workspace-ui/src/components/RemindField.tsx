// The reminder field: takes what people type ("明天 09:00", "周五 10点") and
// says beneath it what it understood before anything is saved.
import { describeDate, remindValue } from '../logic/dates';

export function RemindField(props: { value: string; onInput: (text: string) => void; label: string; name?: string; now: Date }) {
  const { at } = remindValue(props.value, props.now);
  const said = at ? describeDate(at, props.now) : '';
  // "周五 10:00" also gets its day of the month, so there is no doubt which Friday.
  const day = at && !/[月-]/.test(said) ? `（${at.getMonth() + 1}月${at.getDate()}日）` : '';
  const typed = props.value.trim() !== '';
  return (
    <span class="remind-field">
      <input
        value={props.value}
        onInput={(e) => props.onInput(e.currentTarget.value)}
        placeholder="如 明天 09:00、周五 10点、3天后"
        aria-label={props.label}
        aria-invalid={typed && !at}
        name={props.name}
        autocomplete="off"
      />
      {typed && (
        <small class={`remind-preview ${at ? '' : 'unread'}`} aria-live="polite" data-testid="remind-preview">
          {at ? `将在 ${said}${day} 提醒` : '无法识别的时间，将按原文保存，不会提醒'}
        </small>
      )}
    </span>
  );
}
