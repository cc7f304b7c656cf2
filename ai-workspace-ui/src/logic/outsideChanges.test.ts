import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { StateVersion } from '../types';
import { createOutsideWatch, resetShownNotices } from './outsideChanges';

function setup() {
  const program = { version: { version: 1, outside_version: 0, notices: [] } as StateVersion, state: 'S0' };
  const applied: string[] = [];
  const told: string[] = [];
  const pending: ((s: string) => void)[] = [];
  let holdState = false;
  const watch = createOutsideWatch<string>({
    version: async () => structuredClone(program.version),
    state: () => (holdState ? new Promise<string>((resolve) => pending.push(resolve)) : Promise.resolve(program.state)),
    apply: (s) => applied.push(s),
    tell: (n) => told.push(n.text),
  });
  return {
    program,
    applied,
    told,
    watch,
    hold: () => (holdState = true),
    asked: () => vi.waitFor(() => expect(pending.length).toBeGreaterThan(0)),
    /** Answers the `nth` read of the state (from 1) once it was asked for. */
    answer: async (nth: number, s: string) => {
      await vi.waitFor(() => expect(pending.length).toBeGreaterThanOrEqual(nth));
      pending[nth - 1](s);
    },
  };
}

describe('the outside-change watch', () => {
  beforeEach(() => resetShownNotices());

  it('reads the state again only after another writer changed it', async () => {
    const t = setup();
    await t.watch.look(); // learns the count
    t.program.version.version = 2; // the page's own edit
    await t.watch.look();
    expect(t.applied).toEqual([]);
    t.program.version.outside_version = 1;
    t.program.state = 'S1';
    await t.watch.look();
    await t.watch.look();
    expect(t.applied).toEqual(['S1']);
  });

  it('drops an answer that an own change overtook, and asks again', async () => {
    const t = setup();
    await t.watch.look();
    t.program.version.outside_version = 1;
    t.hold();
    const look = t.watch.look();
    await t.asked(); // the look is reading the state when the page changes it
    const own = t.watch.ownChange(Promise.resolve('own'));
    await t.answer(1, 'older');
    await Promise.all([look, own]);
    expect(t.applied).toEqual([]);
    const again = t.watch.look();
    await t.answer(2, 'newer');
    await again;
    expect(t.applied).toEqual(['newer']);
  });

  it('tells each notice once', async () => {
    const t = setup();
    t.program.version.notices = [{ id: 1, kind: 'conflict', text: '冲突', files: ['conflict_x_here.json'] }];
    await t.watch.look();
    await t.watch.look();
    t.program.version.notices.push({ id: 2, kind: 'sync_conflict', text: '副本', files: [] });
    await t.watch.look();
    expect(t.told).toEqual(['冲突', '副本']);
  });
});
