// The desktop layout: rail or left panel, outline, the editor column with its status bar,
// and the to-do panel, left to right.
import { useShallow } from 'zustand/react/shallow';
import { StatusBar } from '../editor/StatusBar';
import { CollapsedRail } from './CollapsedRail';
import { LoadErrorBoundary } from './LoadErrorBoundary';
import { preferencesStore } from './preferencesStore';
import { EditorRegion, LazyRegion, OutlineRegion, SearchRegion, TodoRegion } from './regions';
import { LEFT_PANEL_LIMITS, ResizablePanel, RIGHT_PANEL_LIMITS } from './ResizablePanel';
import { PANEL_LABELS } from './shellTexts';
import { Sidebar } from './sidebar/Sidebar';
import { filledSlots } from './slots/filledSlots';
import { useEditorResetKey } from './useEditorResetKey';

export interface DesktopLayoutProps {
  conflictCount: number;
  pendingWriteCount: number;
  onReviewConflicts(): void;
}

export function DesktopLayout({ conflictCount, pendingWriteCount, onReviewConflicts }: DesktopLayoutProps) {
  const layout = preferencesStore(
    useShallow((state) => ({
      zenMode: state.zenMode,
      leftPanelCollapsed: state.leftPanelCollapsed,
      rightPanelCollapsed: state.rightPanelCollapsed,
      searchPanelOpen: state.searchPanelOpen,
      tocPanelOpen: state.tocPanelOpen,
      leftPanelWidth: state.leftPanelWidth,
      rightPanelWidth: state.rightPanelWidth,
    })),
  );
  const editorKey = useEditorResetKey();
  const { setLeftPanelWidth, setRightPanelWidth } = preferencesStore.getState();
  const panels = !layout.zenMode;
  // An "open" state saved by an earlier run shows nothing while the panel is not built.
  const searchShown = layout.searchPanelOpen && filledSlots.search;
  const outlineShown = layout.tocPanelOpen && filledSlots.outline;

  return (
    <div className="app-shell" data-layout="desktop">
      {panels && layout.leftPanelCollapsed && <CollapsedRail />}
      {panels && !layout.leftPanelCollapsed && (
        <ResizablePanel
          side="left"
          region="left-panel"
          label={PANEL_LABELS.left}
          width={layout.leftPanelWidth}
          limits={LEFT_PANEL_LIMITS}
          onResize={setLeftPanelWidth}
        >
          {searchShown ? (
            <LazyRegion region="search" component={SearchRegion} />
          ) : (
            <LoadErrorBoundary>
              <Sidebar />
            </LoadErrorBoundary>
          )}
        </ResizablePanel>
      )}
      {panels && outlineShown && (
        <aside className="outline-column" data-region="outline-panel" aria-label={PANEL_LABELS.outline}>
          <LazyRegion region="outline" component={OutlineRegion} />
        </aside>
      )}
      <main className="main-column">
        <div className="editor-area">
          <LazyRegion region="editor" component={EditorRegion} resetKey={editorKey} />
        </div>
        <StatusBar
          conflictCount={conflictCount}
          pendingWriteCount={pendingWriteCount}
          onReviewConflicts={onReviewConflicts}
        />
      </main>
      {panels && !layout.rightPanelCollapsed && (
        <ResizablePanel
          side="right"
          region="right-panel"
          label={PANEL_LABELS.right}
          width={layout.rightPanelWidth}
          limits={RIGHT_PANEL_LIMITS}
          onResize={setRightPanelWidth}
        >
          <LazyRegion region="todo" component={TodoRegion} />
        </ResizablePanel>
      )}
    </div>
  );
}
