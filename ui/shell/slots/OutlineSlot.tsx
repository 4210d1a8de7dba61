// The outline panel takes this place when it is built; until then the place stays empty.
export default function OutlineSlot() {
  return <div className="region-slot" data-region="outline" />;
}
