// Platform tests. They read the page at call time (not at import) so that tests, and a host
// injected late in development, see the current values.
import { isHostPresent } from './hostBridge';

export { isHostPresent };

export type PlatformKind = 'mobile' | 'desktop' | 'web';

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : (navigator.userAgent ?? '');
}

/** The host runs inside a phone or tablet shell. */
export function isMobileHost(): boolean {
  return isHostPresent() && /android|iphone|ipad/i.test(userAgent());
}

export function platformKind(): PlatformKind {
  if (isMobileHost()) return 'mobile';
  return isHostPresent() ? 'desktop' : 'web';
}

export function isWindowsHost(): boolean {
  return isHostPresent() && /windows/i.test(userAgent());
}
