// The search panel takes this place when it is built; until then the place stays empty.
export default function SearchSlot() {
  return <div className="region-slot" data-region="search" />;
}
