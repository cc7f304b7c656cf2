import { describe, expect, it } from 'vitest';
import { rowOffsets, rowsBetween, scrollToShow } from './windowing';

describe('rowOffsets', () => {
  it('adds the measured heights and guesses those never drawn', () => {
    expect([...rowOffsets(['a', 'b', 'c'], new Map([['b', 30]]), 10)]).toEqual([0, 10, 40, 50]);
    expect([...rowOffsets([], new Map(), 10)]).toEqual([0]);
  });
});

describe('rowsBetween', () => {
  // four rows of 10 px: 0–10, 10–20, 20–30, 30–40
  const offsets = rowOffsets(['a', 'b', 'c', 'd'], new Map(), 10);
  it.each([
    [0, 10, 0, 1],
    [5, 15, 0, 2],
    [10, 20, 1, 2],
    [-30, 100, 0, 4],
    [-30, -1, 0, 0], // the view above the list
    [45, 90, 4, 4], // the view below it
  ])('from %d to %d: rows %d to %d', (top, bottom, start, end) => {
    expect(rowsBetween(offsets, top, bottom)).toEqual({ start, end });
  });
});

describe('scrollToShow', () => {
  // a view from 100 to 200
  it.each([
    ['a row in view stays', 120, 140, 'nearest', 0],
    ['a row above comes down to the top', 40, 60, 'nearest', -60],
    ['a row below comes up to the bottom', 230, 250, 'nearest', 50],
    ['a row half out at the bottom', 190, 210, 'nearest', 10],
    ['a row taller than the view shows its top', 150, 400, 'nearest', 50],
    ['to the middle', 230, 250, 'center', 90],
  ] as const)('%s', (_, top, bottom, block, delta) => {
    expect(scrollToShow(top, bottom, 100, 200, block)).toBe(delta);
  });
});
