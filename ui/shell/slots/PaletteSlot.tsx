// The command palette mounts here when it is built; it overlays the window, so its place
// takes no room.
export default function PaletteSlot() {
  return <div className="region-slot" data-region="palette" hidden />;
}
