// Whether the notebook changed under the page: the program counts its changes, the
// page asks for the count now and then and reads the whole state again only when
// someone else (a sync tool, another program on the folder) changed it.

export interface VersionWatch {
  /** The page itself changed the notebook; its answer already showed the change. */
  ownChange(): void;
  /** Takes the program's count; true when another writer changed the notebook since the last look. */
  changed(version: number): boolean;
}

export function createVersionWatch(): VersionWatch {
  let seen: number | null = null;
  let own = false;
  return {
    ownChange() {
      own = true;
    },
    changed(version) {
      const before = seen;
      const ours = own;
      seen = version;
      own = false;
      return before !== null && version !== before && !ours;
    },
  };
}
