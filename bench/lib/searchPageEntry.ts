// What the search benchmark runs inside the desktop app's page: the interface's own search
// and the native file service, bundled for a page that serves only the built interface, with
// the two steps every measurement there shares.
import { NativeFileService } from '../../ui/services/nativeFileService';
import type { RootFolderNode } from '../../ui/services/fileService';

export { searchFiles } from '../../ui/navigation/search/searchFiles';
export { NativeFileService };

/**
 * Opens `path` through the host as the folder `id`, the way the app restores a granted
 * folder, with a storage of its own so the page's real records stay untouched.
 */
export async function openGrantedFolder(id: string, path: string): Promise<{ service: NativeFileService; root: RootFolderNode }> {
  const stored = new Map([['nolvik:hostDirPaths', JSON.stringify({ [id]: path })]]);
  const storage = {
    getItem: (key: string) => stored.get(key) ?? null,
    setItem: (key: string, value: string) => void stored.set(key, value),
    removeItem: (key: string) => void stored.delete(key),
  };
  const service = new NativeFileService({ storage });
  const root = await service.restoreDirectory(id);
  if (!root) throw new Error(`the folder ${path} could not be opened`);
  return { service, root };
}

/**
 * Runs `work` while an animation-frame loop watches the page: how long it took, the longest
 * gap between frames (up to the moment it ended) and how many frames were drawn meanwhile.
 */
export async function watchFrames<T>(work: () => Promise<T>): Promise<{ value: T; ms: number; longestFrameMs: number; frames: number }> {
  let watching = true;
  let last = performance.now();
  let longest = 0;
  let frames = 0;
  const onFrame = () => {
    longest = Math.max(longest, performance.now() - last);
    last = performance.now();
    frames++;
    if (watching) requestAnimationFrame(onFrame);
  };
  requestAnimationFrame(onFrame);
  const start = performance.now();
  const value = await work();
  const ms = performance.now() - start;
  watching = false;
  return { value, ms, longestFrameMs: Math.max(longest, performance.now() - last), frames };
}
