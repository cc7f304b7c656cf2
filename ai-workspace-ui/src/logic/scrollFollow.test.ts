import { describe, expect, it } from 'vitest';
import { atBottom } from './scrollFollow';

describe('following an answer', () => {
  // [scrollTop, scrollHeight, clientHeight, at the bottom]
  it.each([
    [600, 1000, 400, true],
    [597, 1000, 400, true],
    [596, 1000, 400, true],
    [595, 1000, 400, false],
    [120, 1000, 400, false],
    [0, 300, 400, true],
  ])('scrolled to %i of %i in a %i px box: at the bottom %s', (scrollTop, scrollHeight, clientHeight, expected) => {
    expect(atBottom({ scrollTop, scrollHeight, clientHeight })).toBe(expected);
  });
});
