// The narrow-screen layout: a slim header, the editor full width (or the welcome screen),
// the new-note button, and the bottom sheet with the Files, Tasks and Recent sections.
import { Search } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { editorStore } from '../editor/editorStore';
import { useFileSystemStore } from '../workspace/fileSystemStore';
import { whenIdle } from './afterFirstPaint';
import { eventBus } from './eventBus';
import { LazyPart } from './LoadErrorBoundary';
import { messages } from './messages';
import { preferencesStore, type MobileSegment, type MobileSheetDetent } from './preferencesStore';
import { EditorRegion, LazyRegion } from './regions';
import { useEditorResetKey } from './useEditorResetKey';
import { BottomSheet } from './mobile/BottomSheet';
import { MobileHeader } from './mobile/MobileHeader';
import { COLLAPSE_PANEL_LABEL, EXPAND_PANEL_LABEL, QUICK_ACCESS_LABEL } from './mobile/mobileTexts';
import { NewNoteButton } from './mobile/NewNoteButton';
import { OutlineSheet } from './mobile/OutlineSheet';
import { RecentSection } from './mobile/RecentSection';
import { SectionPager, type PagerSection } from './mobile/SectionPager';
import { collapseDetent, expandDetent } from './mobile/sheetGeometry';
import { filesSection, loadSheetSections, tasksSection } from './mobile/sheetSectionsLoader';
import { useSheetLayout } from './mobile/useSheetLayout';
import { WelcomeScreen } from './mobile/WelcomeScreen';
import './mobile/mobile.css';

export interface MobileLayoutProps {
  conflictCount: number;
  pendingWriteCount: number;
}

const setDetent = (detent: MobileSheetDetent) => preferencesStore.getState().setMobileSheetDetent(detent);
const collapseToPeek = () => setDetent('peek');

/** The editor comes forward whenever another note becomes the primary one or a line is jumped to. */
function useEditorForward(): void {
  const primaryId = editorStore((s) => s.primaryFileId);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    collapseToPeek();
  }, [primaryId]);

  useEffect(
    () =>
      eventBus.on('scroll-to-line', () => {
        collapseToPeek();
        const preferences = preferencesStore.getState();
        if (preferences.tocPanelOpen) preferences.toggleTocPanel();
      }),
    [],
  );
}

export default function MobileLayout({ conflictCount = 0, pendingWriteCount = 0 }: Partial<MobileLayoutProps>) {
  const editorKey = useEditorResetKey();
  const noteOpen = editorStore((s) => s.primaryFileId !== null);
  const firstRootId = useFileSystemStore((s) => s.directories[0]?.id ?? null);
  const detent = preferencesStore((s) => s.mobileSheetDetent);
  const segment = preferencesStore((s) => s.mobileSegment);
  const layout = useSheetLayout();
  const lastClaim = useRef<'horizontal' | 'vertical' | null>(null);
  const [createIn, setCreateIn] = useState<string | null>(null);
  const [Files] = useState(filesSection.component);
  const [Tasks] = useState(tasksSection.component);
  useEditorForward();
  // The sheet starts lowered: its sections' code can wait until the layout is on screen.
  useEffect(() => whenIdle(() => void loadSheetSections()), []);

  const atPeek = detent === 'peek';
  const onAxisClaim = useCallback((axis: 'horizontal' | 'vertical') => {
    lastClaim.current = axis;
  }, []);
  const isLocked = useCallback(() => lastClaim.current === 'vertical', []);
  const createStarted = useCallback(() => setCreateIn(null), []);

  // The tree that names new notes lives in the sheet: open it there, then ask it.
  const newNote = () => {
    if (firstRootId === null) return;
    const preferences = preferencesStore.getState();
    preferences.setMobileSegment('files');
    preferences.setMobileSheetDetent('half');
    setCreateIn(firstRootId);
  };

  const sections: ReadonlyArray<PagerSection<MobileSegment>> = [
    {
      key: 'files',
      label: messages.MOBILE_SEGMENT_FILES,
      render: () => (
        <LazyPart>
          <Files createIn={createIn} onCreateStarted={createStarted} />
        </LazyPart>
      ),
    },
    {
      key: 'tasks',
      label: messages.MOBILE_SEGMENT_TASKS,
      render: (active) => (
        <LazyPart>
          <Tasks active={active} />
        </LazyPart>
      ),
    },
    { key: 'recent', label: messages.MOBILE_SEGMENT_RECENT, render: () => <RecentSection /> },
  ];

  const full = detent === 'full';
  return (
    <>
      <MobileHeader conflictCount={conflictCount} pendingWriteCount={pendingWriteCount} />
      <main className="mobile-main">
        {noteOpen ? (
          <div className="editor-area">
            <LazyRegion region="editor" component={EditorRegion} resetKey={editorKey} />
          </div>
        ) : (
          <WelcomeScreen />
        )}
      </main>
      {noteOpen && <OutlineSheet />}
      {atPeek && firstRootId !== null && <NewNoteButton onClick={newNote} />}
      {!atPeek && <div className="mobile-backdrop mobile-backdrop--sheet" aria-hidden onClick={collapseToPeek} />}
      <BottomSheet
        detent={detent}
        layout={layout}
        label={QUICK_ACCESS_LABEL}
        pagingEnabled={!atPeek}
        onDetentChange={setDetent}
        onClose={collapseToPeek}
        onAxisClaim={onAxisClaim}
      >
        <button
          type="button"
          className="bottom-sheet__handle"
          aria-label={full ? COLLAPSE_PANEL_LABEL : EXPAND_PANEL_LABEL}
          aria-expanded={!atPeek}
          onClick={() => setDetent(full ? collapseDetent(detent) : expandDetent(detent))}
          onKeyDown={(event) => {
            if (event.key === 'ArrowUp') setDetent(expandDetent(detent));
            else if (event.key === 'ArrowDown') setDetent(collapseDetent(detent));
            else return;
            event.preventDefault();
          }}
        >
          <span className="bottom-sheet__bar" aria-hidden />
        </button>
        <button type="button" className="bottom-sheet__search" onClick={() => atPeek && setDetent('half')}>
          <Search size={15} aria-hidden />
          {messages.MOBILE_SHEET_SEARCH}
        </button>
        {!atPeek && (
          <SectionPager
            sections={sections}
            active={segment}
            onSelect={(key) => preferencesStore.getState().setMobileSegment(key)}
            isLocked={isLocked}
          />
        )}
      </BottomSheet>
    </>
  );
}
