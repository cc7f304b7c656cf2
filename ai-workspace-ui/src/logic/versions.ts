// Versions of a conversation. Editing a question or writing an answer again
// replaces everything from that entry on; what was there before stays with
// the new entry as an earlier version, and flipping swaps the versions back.
import type { ChatEntry, Versions } from './chat';

function withoutVersions(entry: ChatEntry): ChatEntry {
  const { versions: _, ...rest } = entry;
  return rest;
}

/**
 * The entries with everything from `index` on replaced by `tail`; the
 * replaced part becomes an earlier version held by the tail's first entry.
 */
export function branch(entries: ChatEntry[], index: number, tail: ChatEntry[]): ChatEntry[] {
  const head = entries[index];
  if (!head || !tail.length) return entries;
  const known: Versions = head.versions ?? { at: 0, tails: [[]] };
  const shown = [withoutVersions(head), ...entries.slice(index + 1)];
  const tails = known.tails.map((t, i) => (i === known.at ? shown : t));
  const [first, ...rest] = tail;
  return [...entries.slice(0, index), { ...withoutVersions(first), versions: { at: tails.length, tails: [...tails, []] } }, ...rest];
}

/** The entries showing version `to` (counted from 0) of the versions held at `index`. */
export function flip(entries: ChatEntry[], index: number, to: number): ChatEntry[] {
  const head = entries[index];
  const versions = head?.versions;
  if (!versions || to === versions.at || to < 0 || to >= versions.tails.length) return entries;
  const shown = [withoutVersions(head), ...entries.slice(index + 1)];
  const tails = versions.tails.map((t, i) => (i === versions.at ? shown : i === to ? [] : t));
  const [first, ...rest] = versions.tails[to];
  return [...entries.slice(0, index), { ...first, versions: { at: to, tails } }, ...rest];
}

/** "‹ 2/3 ›": the version shown, counted from 1, and how many there are. */
export function versionOf(entry: ChatEntry): { current: number; total: number } | null {
  return entry.versions && entry.versions.tails.length > 1 ? { current: entry.versions.at + 1, total: entry.versions.tails.length } : null;
}
