// Offers to scan every opened root folder the index has not read yet; Skip marks it read
// without reading anything.
import { Folder } from 'lucide-react';
import { messages } from '../shell/messages';
import { useTodoStore } from './todoStore';
import type { RootRef } from './todoView';

export function ScanPrompts({ roots }: { roots: readonly RootRef[] }) {
  const scannedIds = useTodoStore((s) => s.scannedIds);
  const isScanning = useTodoStore((s) => s.isScanning);
  const waiting = roots.filter((root) => !scannedIds.has(root.id));
  if (waiting.length === 0) return null;
  const { scanDirectory, markScanned } = useTodoStore.getState();
  return (
    <div className="todo-scans">
      {waiting.map((root) => (
        <div key={root.id} className="todo-scan" data-scan-root={root.id}>
          <Folder className="todo-scan__icon" size={14} aria-hidden />
          <button
            type="button"
            className="todo-scan__run"
            disabled={isScanning}
            title={`${messages.TODO_SCAN_CTA} "${root.name}"`}
            onClick={() => void scanDirectory(root.id, root.name)}
          >
            {isScanning ? messages.TODO_SCANNING : `${messages.TODO_SCAN_CTA} "${root.name}"`}
          </button>
          <button type="button" className="todo-scan__skip" onClick={() => markScanned(root.id)}>
            {messages.TODO_SCAN_SKIP}
          </button>
        </div>
      ))}
    </div>
  );
}
