// The application frame: picks the layout, and wires what concerns the whole window —
// theme, shortcuts, guarding unsaved work, the write queue, the conflict dialog, the idle
// auto-lock and the update check.
import { useEffect, useRef, useState } from 'react';
import { AfterFirstPaint } from './afterFirstPaint';
import { useCloseInterceptor } from './closeInterceptor';
import { desktopLayout } from './desktopLayoutLoader';
import { LazyPart } from './LoadErrorBoundary';
import { isMobileHost } from '../services/platform';
import { mobileLayout } from './mobile/mobileLayoutLoader';
import { preferencesStore } from './preferencesStore';
import { useIdleAutoLock } from './locking/useIdleAutoLock';
import { useUpdateCheck } from './useUpdateCheck';
import { LazyRegion, PaletteRegion } from './regions';
import { filledSlots } from './slots/filledSlots';
import { restoreSessionAndReopen } from './reopenLastFile';
import { SaveConflictDialog, useSaveConflictDialog } from './saveConflicts';
import { useGlobalShortcuts } from './shortcuts';
import { applyTheme } from './theme';
import { useLeavePageGuard } from './unsavedWork';
import { MOBILE_WIDTH_QUERY, useMediaQuery } from './useMediaQuery';
import { useWriteQueue } from './writeQueue';
import './shell.css';

export const LANDSCAPE_PHONE_QUERY = '(orientation: landscape) and (max-height: 600px) and (pointer: coarse)';

function useThemePreference(): void {
  const theme = preferencesStore((state) => state.theme);
  useEffect(() => {
    applyTheme(theme);
  }, [theme]);
}

/** A phone on its side has no room for the to-do panel. */
function useLandscapePhoneRule(): void {
  const landscapePhone = useMediaQuery(LANDSCAPE_PHONE_QUERY);
  useEffect(() => {
    if (landscapePhone) preferencesStore.getState().setRightPanelCollapsed(true);
  }, [landscapePhone]);
}

function useSessionRestore(): void {
  // Once per run, also when the frame is mounted twice in development.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void restoreSessionAndReopen();
  }, []);
}

export function App() {
  useThemePreference();
  useLandscapePhoneRule();
  useGlobalShortcuts();
  useLeavePageGuard();
  useSessionRestore();
  const conflicts = useSaveConflictDialog();
  useCloseInterceptor(conflicts.openDialog);
  const pendingWriteCount = useWriteQueue();
  useIdleAutoLock();
  useUpdateCheck();
  const narrow = useMediaQuery(MOBILE_WIDTH_QUERY);
  const mobile = isMobileHost() || narrow;
  const [MobileLayout] = useState(mobileLayout.component);
  const [DesktopLayout] = useState(desktopLayout.component);

  return (
    <>
      {mobile ? (
        <div className="app-shell app-shell--mobile" data-layout="mobile">
          <LazyPart>
            <MobileLayout conflictCount={conflicts.waiting.length} pendingWriteCount={pendingWriteCount} />
          </LazyPart>
        </div>
      ) : (
        <LazyPart>
          <DesktopLayout
            conflictCount={conflicts.waiting.length}
            pendingWriteCount={pendingWriteCount}
            onReviewConflicts={conflicts.openDialog}
          />
        </LazyPart>
      )}
      <SaveConflictDialog open={conflicts.open} waiting={conflicts.waiting} onDecideLater={conflicts.decideLater} />
      {filledSlots.palette && (
        <AfterFirstPaint>
          <LazyRegion region="palette" component={PaletteRegion} hidden />
        </AfterFirstPaint>
      )}
    </>
  );
}
