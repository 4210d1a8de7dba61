// The editor of a ".canvas" file: cards and arrows on a pannable board.
export default function CanvasEditor({ fileId }: { fileId: string; fileName: string }) {
  return <div className="region-slot" data-region="canvas" data-file-id={fileId} />;
}
