// A list that draws only the rows in view and a little around them; the rows
// above and below stand as the list's own padding, from the heights of the
// rows already drawn and a guess for the others. It scrolls with the nearest
// element around it whose style scrolls (the screen's `.main`, or a box of its
// own): never the list itself, whose padding would grow the box it scrolls in.
import { cloneElement, createElement, type JSX, type Ref, type VNode } from 'preact';
import { useImperativeHandle, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { rowOffsets, rowsBetween, scrollToShow, type RevealBlock } from './windowing';

/** Drawn beyond each edge of the view, so that a short scroll or an arrow key finds its row ready. */
const OVERSCAN_PX = 320;
/**
 * The rows are chosen again only once fewer than this are drawn beyond an
 * edge (or more than twice the overscan): a row whose height depends on its
 * place among the drawn ones (a last child without its border) cannot make the
 * choice swing back and forth.
 */
const MARGIN_PX = 120;
/** Rows drawn before the view has been measured. */
const FIRST_ROWS = 24;

export interface WindowedListHandle {
  /**
   * Scrolls row `index` into view (by as little as needed, or to the middle)
   * and hands over its element once drawn; null when there is no such row.
   */
  reveal(index: number, block?: RevealBlock): Promise<HTMLElement | null>;
}

/** The rows drawn now: [start, end). */
export interface DrawnRows {
  start: number;
  end: number;
}

export type WindowedListProps<T> = Omit<JSX.HTMLAttributes<HTMLElement>, 'ref' | 'as' | 'style' | 'children'> & {
  items: readonly T[];
  /** A key that stays with the item (its measured height is kept under it). */
  keyOf: (item: T, index: number) => string;
  /**
   * Draws one row as exactly one element. Its key, and in a ul or ol its
   * aria-posinset and aria-setsize, are added here.
   */
  row: (item: T, index: number, drawn: DrawnRows) => VNode<any>;
  /** A row's height with the gap after it, in pixels, until rows have been measured. */
  estimate: number;
  /** The list's element: a span holds lines of text (in a pre). */
  as?: 'ul' | 'ol' | 'div' | 'span';
  handle?: Ref<WindowedListHandle>;
  /** Given the list's element; read once, so it should not change. */
  listRef?: Ref<HTMLElement>;
};

interface Sizes {
  byKey: Map<string, number>;
  total: number;
}

interface Reveal {
  index: number;
  block: RevealBlock;
  done: (row: HTMLElement | null) => void;
}

export function WindowedList<T>(props: WindowedListProps<T>) {
  const { items, keyOf, row, estimate, as = 'ul', handle, listRef, ...attrs } = props;
  const list = useRef<HTMLElement | null>(null);
  const scroller = useRef<Element | null>(null);
  const rowWatch = useRef<ResizeObserver | null>(null);
  const sizes = useRef<Sizes>({ byKey: new Map(), total: 0 });
  const [version, setVersion] = useState(0);
  const [drawn, setDrawn] = useState<DrawnRows>({ start: 0, end: FIRST_ROWS });
  const [, redraw] = useState(0);
  const pending = useRef<Reveal | null>(null);
  // The rows the reader sees and where they stood in the list: drawing rows above them does not move them.
  const seen = useRef<{ key: string; top: number }[]>([]);

  const keys = useMemo(() => items.map(keyOf), [items]);
  const offsets = useMemo(() => {
    const { byKey, total } = sizes.current;
    return rowOffsets(keys, byKey, byKey.size > 0 ? total / byKey.size : estimate);
  }, [keys, version, estimate]);
  const count = items.length;
  const start = Math.min(drawn.start, count);
  const end = Math.min(Math.max(drawn.end, start), count);
  // What the listeners and the handle read: the rows as last drawn.
  const live = useRef({ keys, offsets, start, end });
  live.current = { keys, offsets, start, end };

  /** Where the list's first row starts, in the window's coordinates. */
  const origin = (el: HTMLElement) => el.getBoundingClientRect().top + el.clientTop;
  const topOf = (child: Element) => child.getBoundingClientRect().top - origin(list.current!);

  /** The part of the list in view, in the list's own coordinates. */
  const view = () => {
    const el = list.current;
    const box = scroller.current;
    if (!el || !box) return null;
    let top = 0;
    let bottom = window.innerHeight;
    if (box !== document.scrollingElement) {
      top = box.getBoundingClientRect().top + box.clientTop;
      bottom = top + box.clientHeight;
    }
    const at = origin(el);
    return { top: top - at, bottom: bottom - at };
  };

  const scrollBy = (delta: number) => {
    if (Math.abs(delta) < 0.5) return;
    const box = scroller.current;
    if (box === document.scrollingElement) window.scrollBy({ top: delta, behavior: 'instant' });
    else box?.scrollBy({ top: delta, behavior: 'instant' });
  };

  const drawnRow = (index: number) => {
    const { start: first, end: last } = live.current;
    return index >= first && index < last ? ((list.current?.children[index - first] as HTMLElement | undefined) ?? null) : null;
  };

  /** Draws the rows that meet the view (and the row being revealed). */
  const place = () => {
    const v = view();
    if (!v) return;
    const { offsets: at, start: first, end: last } = live.current;
    const count = at.length - 1;
    const wanted = pending.current?.index;
    const above = v.top - at[first];
    const below = at[last] - v.bottom;
    const enough = (first === 0 || above >= MARGIN_PX) && (last === count || below >= MARGIN_PX);
    const tooMuch = above > 2 * OVERSCAN_PX || below > 2 * OVERSCAN_PX;
    if (enough && !tooMuch && (wanted === undefined || (wanted >= first && wanted < last))) return;
    let next = rowsBetween(at, v.top - OVERSCAN_PX, v.bottom + OVERSCAN_PX);
    if (wanted !== undefined && wanted < count && (wanted < next.start || wanted >= next.end)) {
      next = { start: wanted, end: wanted + 1 };
    }
    setDrawn((d) => (d.start === next.start && d.end === next.end ? d : next));
  };

  /** Keeps the heights of the drawn rows; one that differs from what was known draws the list again. */
  const measure = () => {
    const el = list.current;
    if (!el) return;
    const gap = parseFloat(getComputedStyle(el).rowGap) || 0;
    const { keys: known, start: first } = live.current;
    const kept = sizes.current;
    let changed = false;
    for (let i = 0; i < el.children.length; i++) {
      const key = known[first + i];
      const height = el.children[i].getBoundingClientRect().height;
      // a row not laid out (a hidden screen) tells nothing
      if (key === undefined || height === 0) continue;
      const before = kept.byKey.get(key);
      if (before !== undefined && Math.abs(before - (height + gap)) < 0.5) continue;
      kept.total += height + gap - (before ?? 0);
      kept.byKey.set(key, height + gap);
      changed = true;
    }
    if (changed) setVersion((v) => v + 1);
  };

  const keepSeen = () => {
    seen.current = [];
    const v = view();
    const el = list.current;
    // With the list's top in view nothing is held: a row added first shows instead of pushing the view down.
    if (!v || !el || v.top <= 0) return;
    const { keys: known, start: first } = live.current;
    for (let i = 0; i < el.children.length; i++) {
      const top = topOf(el.children[i]);
      if (top >= v.bottom) break;
      if (top + el.children[i].getBoundingClientRect().height > v.top) seen.current.push({ key: known[first + i], top });
    }
  };

  /**
   * Scrolls by as much as most of the rows in view have moved: rows drawn or
   * measured above them, or added or taken away above them, leave them where
   * they were; one row that moved off (a task done) does not take the view along.
   */
  const holdSeen = () => {
    const el = list.current!;
    const { keys: known, start: first, end: last } = live.current;
    const drawnAt = new Map<string, Element>();
    for (let i = first; i < last; i++) drawnAt.set(known[i], el.children[i - first]);
    const moved = seen.current
      .filter(({ key }) => drawnAt.get(key))
      .map(({ key, top }) => topOf(drawnAt.get(key)!) - top)
      .sort((a, b) => a - b);
    if (moved.length > 0) scrollBy(moved[moved.length >> 1]);
  };

  useLayoutEffect(() => {
    const el = list.current!;
    const box = scrollerAround(el);
    scroller.current = box;
    const target = box === document.scrollingElement ? window : box;
    const onScroll = () => {
      place();
      keepSeen();
    };
    target.addEventListener('scroll', onScroll, { passive: true });
    const viewWatch = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => place());
    viewWatch?.observe(box);
    rowWatch.current = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => measure());
    return () => {
      target.removeEventListener('scroll', onScroll);
      viewWatch?.disconnect();
      rowWatch.current?.disconnect();
      pending.current?.done(null);
      pending.current = null;
    };
  }, []);

  // After every drawing: measure, hold the rows in view in place, draw what is now in view, hand over a revealed row.
  useLayoutEffect(() => {
    const el = list.current!;
    measure();
    holdSeen();
    place();
    const wanted = pending.current;
    const child = wanted ? drawnRow(wanted.index) : null;
    if (wanted && child) {
      pending.current = null;
      child.scrollIntoView({ block: wanted.block, behavior: 'instant' });
      wanted.done(child);
    }
    keepSeen();
    // Heights that change later (a wrapped line, a list inside a row) are measured as they change.
    const watch = rowWatch.current;
    if (watch) {
      watch.disconnect();
      for (const child of el.children) watch.observe(child);
    }
  });

  useImperativeHandle(
    handle ?? null,
    () => ({
      reveal(index, block = 'nearest') {
        const { offsets: at } = live.current;
        if (index < 0 || index >= at.length - 1) return Promise.resolve(null);
        return new Promise<HTMLElement | null>((done) => {
          pending.current?.done(null);
          pending.current = { index, block, done };
          const v = view();
          // Out of the drawn rows: scroll to where it is guessed to be, then draw it there.
          if (v && !drawnRow(index)) scrollBy(scrollToShow(at[index], at[index + 1], v.top, v.bottom, block));
          place();
          redraw((n) => n + 1);
        });
      },
    }),
    [],
  );

  const setList = useMemo(
    () => (el: HTMLElement | null) => {
      list.current = el;
      if (typeof listRef === 'function') listRef(el);
      else if (listRef) listRef.current = el;
    },
    [],
  );

  const numbered = as === 'ul' || as === 'ol';
  const rows: VNode[] = [];
  for (let i = start; i < end; i++) {
    const given = numbered ? { key: keys[i], 'aria-posinset': i + 1, 'aria-setsize': count } : { key: keys[i] };
    rows.push(cloneElement(row(items[i], i, { start, end }), given));
  }
  const style = { paddingTop: `${offsets[start]}px`, paddingBottom: `${offsets[count] - offsets[end]}px`, overflowAnchor: 'none' };
  return createElement(as, { ...attrs, ref: setList, style } as JSX.HTMLAttributes<HTMLElement>, rows);
}

/** The element whose scrolling moves `el`: the nearest around it whose style scrolls, else the page. */
function scrollerAround(el: HTMLElement): Element {
  for (let at = el.parentElement; at; at = at.parentElement) {
    if (/auto|scroll|overlay/.test(getComputedStyle(at).overflowY)) return at;
  }
  return document.scrollingElement ?? document.documentElement;
}
