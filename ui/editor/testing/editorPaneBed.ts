// Test support for the editor pane under jsdom: the stores it reads put back as a just-started
// interface has them, with the workspace's actions stood in for by each test file, and
// matchMedia, which jsdom lacks and the pane asks.
import { act, cleanup } from '@testing-library/react';
import { vi } from 'vitest';
import { preferencesStore } from '../../shell/preferencesStore';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { editorStore, INITIAL_EDITOR_STATE } from '../editorStore';

type WorkspaceState = ReturnType<typeof useFileSystemStore.getState>;
type Column = 'primary' | 'secondary';

const initialEditor = editorStore.getState();
const initialPreferences = preferencesStore.getState();
const initialWorkspace = useFileSystemStore.getState();

/** For beforeEach: fresh stores, the workspace being its initial state with `workspace` over it. */
export function resetEditorPaneBed(workspace: Partial<WorkspaceState>): void {
  localStorage.clear();
  editorStore.setState({ ...initialEditor, ...INITIAL_EDITOR_STATE }, true);
  preferencesStore.setState(initialPreferences, true);
  useFileSystemStore.setState({ ...initialWorkspace, ...workspace }, true);
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: true,
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

/** For afterEach. */
export function cleanUpEditorPaneBed(): void {
  cleanup();
  vi.unstubAllGlobals();
}

/** Opens the note `id` (its name the path's last part) as the sidebar would. */
/**
 * The note editor is a lazily loaded module, and its first load in a test file can take
 * several seconds on a busy machine: waits for it, and the tests holding them, allow that.
 */
export const untilEditorLoads = { timeout: 15_000 };
export const editorLoadingTests = { timeout: 30_000 };

export const openNote = (id: string) => act(() => editorStore.getState().openFile(id, id.split('/').pop()!));

export const column = (which: Column) => document.querySelector<HTMLElement>(`[data-column="${which}"]`)!;

/** The text the editor in a column shows; undefined while it has none. */
export const editorText = (which: Column) => document.querySelector(`[data-column="${which}"] .cm-content`)?.textContent;
