// The to-do panel takes this place when it is built; until then the place stays empty.
export default function TodoSlot() {
  return <div className="region-slot" data-region="todo" />;
}
