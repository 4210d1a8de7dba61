// The editor of a ".canvas" file: cards and arrows on a pannable board. It is created anew for
// every file and every reload, so history, clipboard and view switches start empty.
import '@xyflow/react/dist/style.css';
import './canvas.css';
import { useEffect, useState } from 'react';
import { ReactFlowProvider } from '@xyflow/react';
import { useStore } from 'zustand';
import { messages } from '../shell/messages';
import { preferencesStore } from '../shell/preferencesStore';
import { resolveTheme } from '../shell/theme';
import { CanvasBoard } from './CanvasBoard';
import { appCanvasServices } from './canvasServices';
import { CanvasSession, type CanvasServices } from './canvasSession';

export interface CanvasEditorProps {
  fileId: string;
  fileName: string;
  services?: CanvasServices;
}

export default function CanvasEditor({ fileId, fileName, services = appCanvasServices }: CanvasEditorProps) {
  const [session, setSession] = useState<CanvasSession | null>(null);

  useEffect(() => {
    const opened = new CanvasSession(fileId, fileName, services);
    setSession(opened);
    void opened.load();
    return () => void opened.dispose();
    // The name is followed below; a new name is the same file.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fileId, services]);

  useEffect(() => session?.rename(fileName), [session, fileName]);

  if (session === null) return <Loading fileId={fileId} />;
  return <LoadedOrNot session={session} />;
}

function Loading({ fileId }: { fileId: string }) {
  return (
    <div className="canvas-status" data-region="canvas" data-file-id={fileId} role="status">
      <span className="canvas-spinner" />
      {messages.CANVAS_LOADING}
    </div>
  );
}

function LoadedOrNot({ session }: { session: CanvasSession }) {
  const phase = useStore(session.store, (s) => s.phase);
  const error = useStore(session.store, (s) => s.error);
  const theme = useStore(preferencesStore, (s) => s.theme);
  if (phase === 'loading') return <Loading fileId={session.fileId} />;
  if (phase === 'failed') {
    return (
      <div className="canvas-status canvas-status--error" data-region="canvas" data-file-id={session.fileId} role="alert">
        {error !== '' && (
          <>
            <div className="canvas-status__badge">!</div>
            <h3>{messages.CANVAS_LOAD_ERROR}</h3>
            <p>{error}</p>
          </>
        )}
      </div>
    );
  }
  return (
    <ReactFlowProvider>
      <CanvasBoard session={session} dark={resolveTheme(theme) === 'dark'} />
    </ReactFlowProvider>
  );
}
