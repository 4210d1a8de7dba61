// The wide-screen layout's code: start-up fetches it beside the frame when the screen is wide,
// so a narrow screen never downloads or runs the sidebar, the tree and their dialogs to paint.
import { preloadable } from './preloadable';

export const desktopLayout = preloadable(() => import('./DesktopLayout').then((module) => module.DesktopLayout));
