import { describe, expect, it } from 'vitest';
import { createVersionWatch } from './stateVersion';

describe('the state version watch', () => {
  it('asks for the state again only after a change the page did not make', () => {
    const watch = createVersionWatch();
    expect(watch.changed(3)).toBe(false); // the first look only learns the count
    expect(watch.changed(3)).toBe(false);
    expect(watch.changed(4)).toBe(true); // another writer
    watch.ownChange();
    expect(watch.changed(5)).toBe(false); // the page's own edit
    expect(watch.changed(5)).toBe(false);
    expect(watch.changed(7)).toBe(true);
  });
});
