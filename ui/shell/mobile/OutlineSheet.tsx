// The outline on a narrow screen: the outline panel in a sheet sliding down from the top.
// Choosing a heading closes it (the layout does so on every jump to a line).
import { messages } from '../messages';
import { preferencesStore } from '../preferencesStore';
import { LazyRegion, OutlineRegion } from '../regions';
import { PlainSheet } from './PlainSheet';

export function OutlineSheet() {
  const open = preferencesStore((s) => s.tocPanelOpen);
  return (
    <PlainSheet
      open={open}
      onClose={() => preferencesStore.getState().toggleTocPanel()}
      title={messages.TOC_PANEL_TITLE}
      showTitle={false}
      edge="top"
      className="outline-sheet"
    >
      <LazyRegion region="outline" component={OutlineRegion} />
    </PlainSheet>
  );
}
