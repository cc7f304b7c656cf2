// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { onReminderAction } from './desktopNotify';

describe('the buttons of a reminder on the desktop', () => {
  it('hand each known action with its task to the page, and nothing else', () => {
    const seen: string[] = [];
    const stop = onReminderAction((action, id) => seen.push(`${action}:${id}`));
    const send = (detail: unknown) => window.dispatchEvent(new CustomEvent('quillmoor-reminder', { detail }));
    send({ action: 'complete', id: 't1' });
    send({ action: 'snooze', id: 't2' });
    send({ action: 'open', id: 't3' });
    send({ action: 'delete', id: 't4' });
    send({ action: 'complete' });
    send(null);
    stop();
    send({ action: 'complete', id: 't5' });
    expect(seen).toEqual(['complete:t1', 'snooze:t2', 'open:t3']);
  });
});
