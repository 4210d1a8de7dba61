// How any part of the frame opens the command palette: the palette listens for Command+P
// itself, so this asks it the same way a key press would.
const isMac = () => /mac|iphone|ipad/i.test(navigator.userAgent);

export function requestCommandPalette(): void {
  const mac = isMac();
  window.dispatchEvent(
    new KeyboardEvent('keydown', { key: 'p', code: 'KeyP', metaKey: mac, ctrlKey: !mac, bubbles: true, cancelable: true }),
  );
}
