// The page's edits answered by what changed (`edit_changes`): the members of the
// state that changed and, per record list, the changed or new records with the new
// order when records came, went or moved. Applying them to the state the answer
// was made against gives the state the program holds.
import type { PublicState } from '../types';

/** The editing calls `edit_changes` takes by name; each answers the whole state when called itself. */
export const CHANGE_ANSWERED_CALLS = [
  'save_memo',
  'update_user',
  'add_work_record',
  'update_work_record',
  'delete_work_record',
  'add_todo',
  'update_todo',
  'reorder_todos',
  'delete_todo',
  'clear_completed',
  'restore_todos',
  'add_project',
  'update_project',
  'delete_project',
] as const;
export type ChangeAnsweredCall = (typeof CHANGE_ANSWERED_CALLS)[number];

export const answersChanges = (name: string): name is ChangeAnsweredCall => (CHANGE_ANSWERED_CALLS as readonly string[]).includes(name);

export interface ListChange {
  /** Changed or new records. */
  records?: unknown[];
  /** The list's ids in their new order, when records went or moved, or came anywhere but the end (new records at the end are appended). */
  ids?: string[];
  /** The whole list, when its records cannot be told apart by id. */
  whole?: unknown[];
}

export interface StateChanges {
  version: number;
  /** The whole state, when the program did not know what the page holds. */
  full?: PublicState;
  state?: Partial<PublicState>;
  records?: Record<string, ListChange>;
}

/** A record's id as the program tells records apart: "id", else "_id". */
export function recordId(record: unknown): string {
  const r = (record ?? {}) as { id?: unknown; _id?: unknown };
  if (typeof r.id === 'string' && r.id) return r.id;
  return typeof r._id === 'string' ? r._id : '';
}

/**
 * `before` with the changes laid over it. Lists and records that did not change
 * stay the very same objects, so whatever the page worked out from them holds.
 * Throws when the answer does not fit `before` (a record it names is missing).
 */
export function applyChanges(before: PublicState, answer: StateChanges): PublicState {
  if (answer.full) return answer.full;
  const next = { ...before, ...(answer.state ?? {}) } as PublicState & Record<string, unknown>;
  for (const [key, change] of Object.entries(answer.records ?? {})) {
    if (change.whole) {
      next[key] = change.whole;
      continue;
    }
    const current = ((before as unknown as Record<string, unknown[]>)[key] ?? []) as unknown[];
    const byId = new Map(current.map((record) => [recordId(record), record]));
    for (const record of change.records ?? []) byId.set(recordId(record), record);
    const held = current.map(recordId);
    const heldIds = new Set(held);
    const order = change.ids ?? [...held, ...(change.records ?? []).map(recordId).filter((id) => !heldIds.has(id))];
    next[key] = order.map((id) => {
      const record = byId.get(id);
      if (record === undefined) throw new Error(`变更中缺少记录 ${id}`);
      return record;
    });
  }
  return next;
}
