import { editorStore } from '../editor/editorStore';

/** Changes whenever other notes are shown, so a failed editor gets a fresh try. */
export function useEditorResetKey(): string {
  return editorStore((state) => `${state.primaryFileId ?? ''}|${state.secondaryFileId ?? ''}`);
}
