// The narrow-screen layout's code: start-up fetches it beside the frame when the screen is
// narrow, so the first render draws the layout at once.
import type { MobileLayoutProps } from '../MobileLayout';
import { preloadable } from '../preloadable';

export const mobileLayout = preloadable<Partial<MobileLayoutProps>>(() => import('../MobileLayout').then((module) => module.default));
