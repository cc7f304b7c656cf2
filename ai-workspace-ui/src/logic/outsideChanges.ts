// Another writer of the notebook (a sync tool bringing the file from another
// computer, a script through the program's socket): the page asks the program now
// and then for its cheap state version and reads the whole state again only when
// someone else changed the notebook. An answer is taken only when none of the
// page's own changes started or landed while it was on its way, so an older state
// never covers a newer one; otherwise the next look asks again.

import type { StateVersion } from '../types';

export interface OutsideWatch {
  /** Around each of the page's own changes of the notebook. */
  ownChange<T>(work: Promise<T>): Promise<T>;
  /** One look: reads the state again when another writer changed it, and shows what they left to tell. */
  look(): Promise<void>;
}

export interface OutsideWatchDeps<S> {
  version(): Promise<StateVersion>;
  state(): Promise<S>;
  apply(state: S): void;
  tell(notice: StateVersion['notices'][number]): void;
}

// Notices already shown, kept across sign-outs of the same page.
let shownNotice = 0;

export function createOutsideWatch<S>(deps: OutsideWatchDeps<S>): OutsideWatch {
  let seen: number | null = null;
  let own = 0; // own changes started
  let running = 0; // own changes on their way
  return {
    async ownChange(work) {
      own++;
      running++;
      try {
        return await work;
      } finally {
        running--;
        own++;
      }
    },
    async look() {
      const now = await deps.version();
      for (const notice of now.notices) {
        if (notice.id > shownNotice) deps.tell(notice);
      }
      shownNotice = Math.max(shownNotice, ...now.notices.map((n) => n.id));
      if (seen === null) {
        seen = now.outside_version;
        return;
      }
      if (now.outside_version === seen) return;
      const before = own;
      const state = await deps.state();
      if (own !== before || running > 0) return; // the next look asks again
      seen = now.outside_version;
      deps.apply(state);
    },
  };
}

/** For tests: forget which notices were shown. */
export function resetShownNotices() {
  shownNotice = 0;
}
