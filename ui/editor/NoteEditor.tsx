// One note in a CodeMirror view. The view is built once; the note controller does the work,
// this component ties it to React's lifetime and to the preferences.
import type { EditorView } from '@codemirror/view';
import { useEffect, useRef } from 'react';
import { preferencesStore } from '../shell/preferencesStore';
import { NoteController, type NoteServices } from './noteController';
import { appNoteServices } from './noteServices';

export interface NoteEditorProps {
  fileId: string;
  fileName: string;
  onDocChange?(body: string, frontMatterLines: number): void;
  onCursorLine?(lineNumber: number): void;
  onFocus?(): void;
  /** The view once it exists, and null when it goes away: the format bar acts on it. */
  onViewReady?(view: EditorView | null): void;
  services?: NoteServices;
}

export default function NoteEditor({ fileId, fileName, onDocChange, onCursorLine, onFocus, onViewReady, services = appNoteServices }: NoteEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const controller = useRef<NoteController | null>(null);
  const viewReady = useRef(onViewReady);
  useEffect(() => {
    viewReady.current = onViewReady;
  }, [onViewReady]);

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const { showLineNumbers, urlImagePreview } = preferencesStore.getState();
    let created: NoteController;
    try {
      created = new NoteController({ parent, services, showLineNumbers, remoteImagePreview: urlImagePreview });
    } catch (error) {
      console.error('[CM6] Failed to create EditorView:', error);
      return;
    }
    controller.current = created;
    viewReady.current?.(created.view);
    const stopFollowing = preferencesStore.subscribe((prefs) =>
      created.setPreferences({ showLineNumbers: prefs.showLineNumbers, remoteImagePreview: prefs.urlImagePreview }),
    );
    return () => {
      stopFollowing();
      viewReady.current?.(null);
      created.dispose();
      controller.current = null;
    };
  }, [services]);

  useEffect(() => {
    controller.current?.setCallbacks({ onDocChange, onCursorLine });
  }, [onDocChange, onCursorLine]);

  useEffect(() => {
    controller.current?.open(fileId, fileName);
  }, [fileId, fileName, services]);

  return <div ref={host} className="note-editor" data-file-id={fileId} onFocus={onFocus} />;
}
