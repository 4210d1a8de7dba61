// The one toast area of the window, bottom centre, in the palette's surface colours.
import type { CSSProperties } from 'react';
import { Toaster } from 'sonner';

const palette = {
  '--normal-bg': 'hsl(var(--color-surface))',
  '--normal-text': 'hsl(var(--color-foreground))',
  '--normal-border': 'hsl(var(--color-border))',
  fontFamily: 'var(--font-sans)',
} as CSSProperties;

export function ToastArea() {
  return <Toaster position="bottom-center" style={palette} toastOptions={{ className: 'mirel-toast' }} />;
}
