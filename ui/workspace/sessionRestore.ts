// Opening folders: the ones remembered from the last run, a local folder the user picks,
// and cloud folders by id; closing one only forgets it. Every opened root is recorded in
// browser storage so the next start brings it back in the same order.
import { toast } from 'sonner';
import type { FileNode, RootFolderNode, SourceKind } from '../services/fileService';
import { cloudSessionFor, fileServiceFor, localFileService } from '../services/fileServices';
import { formatMessage, messages } from '../shell/messages';
import { withoutMarkers, type MarkerDiscovery } from './folderMarkers';
import { rememberCloudSource } from './entrySources';
import { forgetOpenDir, readOpenDirs, recordOpenDir } from './persistedMaps';
import { rootById } from './treeLookups';
import type { StoreAccess, WorkspaceState } from './workspaceState';

type CloudSource = Exclude<SourceKind, 'local'>;

export interface SessionActions {
  restoreSession(): Promise<void>;
  addDirectory(): Promise<void>;
  addDriveDirectory(folderId: string, name: string): Promise<void>;
  addOneDriveDirectory(folderId: string, name: string): Promise<void>;
  removeDirectory(rootId: string): void;
}

type SessionView = Pick<WorkspaceState, 'directories' | 'folderChildren' | 'expandedFolders' | 'isLoading'> & Pick<SessionActions, 'restoreSession'>;

const showError = (text: string) => toast.error(text);

export interface SessionDeps extends StoreAccess<SessionView> {
  markers: MarkerDiscovery;
}

export function createSessionActions({ get, set, markers }: SessionDeps): SessionActions {
  /** `record`: false when the root comes from its own record, which keeps its place. */
  function addRoot(root: RootFolderNode, record = true): void {
    // A marker among the first level makes the root an encrypted folder; one recorded but gone unmarks it.
    const children = markers.noteListing(root.id, root.children);
    set((s) => ({
      directories: [...s.directories.filter((d) => d.id !== root.id), { ...root, children }],
      expandedFolders: new Set(s.expandedFolders).add(root.id),
    }));
    // Re-recording a restored root would move it behind records that failed to reopen
    // this run, and the order of the folders would change at the next start.
    if (record) recordOpenDir({ id: root.id, name: root.name, source: root.source });
  }

  async function addCloudDirectory(source: CloudSource, folderId: string, name: string): Promise<void> {
    if (rootById(get(), folderId)) {
      showError(formatMessage(messages.FILE_TREE_ALREADY_CONNECTED, { name }));
      return;
    }
    const service = await fileServiceFor(source);
    if (!service.addDirectoryById) throw new Error(`${source} cannot open folders by id`);
    const root = await service.addDirectoryById(folderId, name);
    rememberCloudSource(root.id, source);
    addRoot(root);
  }

  function offerReconnect(reconnect: Record<CloudSource, string[]>): void {
    const toasts = [
      ['google-drive', 'reconnect-google-drive', messages.RECONNECT_DRIVE],
      ['onedrive', 'reconnect-onedrive', messages.RECONNECT_ONEDRIVE],
    ] as const;
    for (const [source, id, text] of toasts) {
      const names = reconnect[source];
      if (names.length === 0) continue;
      toast.info(formatMessage(text, { names: names.map((n) => `"${n}"`).join(', ') }), {
        id,
        duration: Infinity,
        action: {
          label: messages.SYNC_RECONNECT,
          onClick: async () => {
            try {
              const session = cloudSessionFor(source);
              if (!session) throw new Error(`No service is available for ${source} in this version`);
              await session.signIn();
              await get().restoreSession();
            } catch (error) {
              console.error('[restoreSession] reconnect failed:', error);
              showError(messages.RECONNECT_FAILED);
            }
          },
        },
      });
    }
  }

  return {
    async restoreSession() {
      const open = new Set(get().directories.map((d) => d.id));
      const records = readOpenDirs().filter((r) => !open.has(r.id));
      if (records.length === 0) return;
      set({ isLoading: true });
      const reconnect: Record<CloudSource, string[]> = { 'google-drive': [], onedrive: [] };
      try {
        for (const record of records) {
          try {
            if (record.source === 'local') {
              const root = await localFileService().restoreDirectory?.(record.id);
              if (root) addRoot(root, false);
              continue;
            }
            const session = cloudSessionFor(record.source);
            const signedIn = session !== undefined && (session.isSignedIn() || (await session.trySilentSignIn()));
            if (!signedIn) {
              reconnect[record.source].push(record.name);
              continue;
            }
            const service = await fileServiceFor(record.source);
            const root = await service.addDirectoryById?.(record.id, record.name);
            if (root) addRoot(root, false);
          } catch {
            // A folder that cannot be reopened stays recorded and is tried again next run.
          }
        }
      } finally {
        set({ isLoading: false });
      }
      offerReconnect(reconnect);
    },

    async addDirectory() {
      let root: RootFolderNode;
      try {
        root = await localFileService().addDirectory();
      } catch (error) {
        if (error instanceof Error && error.name === 'AbortError') return;
        throw error;
      }
      const names = (nodes: FileNode[]) => JSON.stringify(nodes.map((n) => n.name).sort());
      const children = names(withoutMarkers(root.children));
      // Every open root of that name counts, not only the first: two same-named folders
      // may already be open, and the new one may repeat either of them.
      const twins = get().directories.filter((d) => d.source === 'local' && d.name === root.name && names(d.children) === children);
      if (twins.length > 0) {
        if (twins[0].children.length > 0) {
          showError(formatMessage(messages.FILE_TREE_ALREADY_CONNECTED, { name: root.name }));
          return;
        }
        const question = `A directory named "${root.name}" is already added (both are empty). Are you sure you want to add another one?`;
        if (!(await Promise.resolve(globalThis.confirm?.(question) ?? false))) return;
      }
      addRoot(root);
    },

    async addDriveDirectory(folderId, name) {
      await addCloudDirectory('google-drive', folderId, name);
    },

    async addOneDriveDirectory(folderId, name) {
      await addCloudDirectory('onedrive', folderId, name);
    },

    removeDirectory(rootId) {
      set((s) => ({ directories: s.directories.filter((d) => d.id !== rootId) }));
      // Not awaited, but a host that refuses must not become an unhandled rejection.
      localFileService()
        .forgetDirectory?.(rootId)
        .catch((error: unknown) => console.warn('[fileSystemStore] could not forget the folder', error));
      forgetOpenDir(rootId);
    },
  };
}
