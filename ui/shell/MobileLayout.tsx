// The narrow-screen layout, for now one column: the sidebar above the editor.
import { LoadErrorBoundary } from './LoadErrorBoundary';
import { EditorRegion, LazyRegion } from './regions';
import { Sidebar } from './sidebar/Sidebar';
import { useEditorResetKey } from './useEditorResetKey';

export default function MobileLayout() {
  const editorKey = useEditorResetKey();
  return (
    <>
      <section className="mobile-sidebar" data-region="left-panel">
        <LoadErrorBoundary>
          <Sidebar />
        </LoadErrorBoundary>
      </section>
      <div className="editor-area">
        <LazyRegion region="editor" component={EditorRegion} resetKey={editorKey} />
      </div>
    </>
  );
}
