// Tree turns over the opened roots: every change of entries runs in the turn of each root
// it touches, and none starts while an encryption operation holds one of those roots.
import { formatMessage, messages } from '../shell/messages';
import { createTreeTurns } from './serialQueue';
import { nameOf, rootOf, type TreeView } from './treeLookups';
import type { BusyKind } from './workspaceState';

export interface TurnsView extends TreeView {
  busyFolders: Readonly<Record<string, BusyKind>>;
}

export interface WorkspaceTurns {
  /** Fails with ENCRYPT_FOLDER_BUSY while an encryption operation runs in a root of `ids`. */
  checkNotBusy(ids: string[]): void;
  /** Runs `work` in the turns of the roots of `ids`, after the busy-folder check. */
  inTreeTurn<T>(ids: string[], work: () => Promise<T>): Promise<T>;
}

export function createWorkspaceTurns(view: () => TurnsView): WorkspaceTurns {
  const turns = createTreeTurns();
  const rootsOf = (ids: string[]) => ids.map((id) => rootOf(view(), id)?.id ?? null);

  function checkNotBusy(ids: string[]): void {
    const state = view();
    const roots = rootsOf(ids);
    for (const busyId of Object.keys(state.busyFolders)) {
      const busyRoot = rootOf(state, busyId)?.id ?? busyId;
      if (roots.some((root) => root === null || root === busyRoot)) {
        throw new Error(formatMessage(messages.ENCRYPT_FOLDER_BUSY, { name: nameOf(state, busyId) }));
      }
    }
  }

  return {
    checkNotBusy,
    async inTreeTurn(ids, work) {
      checkNotBusy(ids);
      return turns.inTreeTurn(rootsOf(ids), work);
    },
  };
}
