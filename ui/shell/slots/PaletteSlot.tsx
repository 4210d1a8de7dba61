// The command palette: mounted for the life of the frame, drawn only while open. The keys
// that open it are listened for from the start; the palette itself is loaded soon after the
// frame shows, so it is ready by the first Command+P.
import { lazy, Suspense, useEffect, useState } from 'react';
import { usePaletteKeys } from '../../navigation/palette/paletteKeys';

const loadPalette = () => import('../../navigation/palette/CommandPalette');
const CommandPalette = lazy(loadPalette);

export default function PaletteSlot() {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  usePaletteKeys(open, setOpen);

  useEffect(() => {
    const timer = setTimeout(() => void loadPalette().catch(() => undefined), 500);
    return () => clearTimeout(timer);
  }, []);

  // An empty place while closed; unlike the place held while this part loads, it tells that
  // the keys are listened for.
  if (!open) return <div className="region-slot" data-region="palette" data-palette="closed" hidden />;
  return (
    <Suspense fallback={<div className="region-slot" data-region="palette" />}>
      <CommandPalette query={query} onQueryChange={setQuery} onClose={() => setOpen(false)} />
    </Suspense>
  );
}
