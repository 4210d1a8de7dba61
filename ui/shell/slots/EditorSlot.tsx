// The editor pane takes this place when it is built; until then the place stays empty.
export default function EditorSlot() {
  return <div className="region-slot" data-region="editor" />;
}
