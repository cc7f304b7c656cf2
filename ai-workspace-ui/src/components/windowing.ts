// The arithmetic of a windowed list: where each row starts, which rows meet the
// part in view, and how far to scroll to bring one row into it. Places are in
// pixels from the top of the list's first row.

/**
 * Where each row starts, and (last entry) where the list ends: the heights
 * measured so far by key, `guess` for the rows never drawn.
 */
export function rowOffsets(keys: readonly string[], measured: ReadonlyMap<string, number>, guess: number): Float64Array {
  const offsets = new Float64Array(keys.length + 1);
  for (let i = 0; i < keys.length; i++) offsets[i + 1] = offsets[i] + (measured.get(keys[i]) ?? guess);
  return offsets;
}

/** The rows [start, end) that meet the band from `top` to `bottom`. */
export function rowsBetween(offsets: ArrayLike<number>, top: number, bottom: number): { start: number; end: number } {
  const count = offsets.length - 1;
  // the first row that ends below `top`, the first that starts at or below `bottom`
  const start = firstIndex(count, (i) => offsets[i + 1] > top);
  const end = firstIndex(count, (i) => offsets[i] >= bottom);
  return { start, end: Math.max(start, end) };
}

/** The first index in [0, count) where `past` holds (it holds from there on), or count. */
function firstIndex(count: number, past: (index: number) => boolean): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (past(middle)) high = middle;
    else low = middle + 1;
  }
  return low;
}

export type RevealBlock = 'nearest' | 'center';

/**
 * How far to scroll (positive: down) so that the row from `top` to `bottom`
 * is in the view from `viewTop` to `viewBottom`: by as little as needed, or
 * to its middle. A row taller than the view shows its top.
 */
export function scrollToShow(top: number, bottom: number, viewTop: number, viewBottom: number, block: RevealBlock): number {
  if (block === 'center') return (top + bottom) / 2 - (viewTop + viewBottom) / 2;
  if (top < viewTop || bottom - top > viewBottom - viewTop) return top - viewTop;
  if (bottom > viewBottom) return bottom - viewBottom;
  return 0;
}
