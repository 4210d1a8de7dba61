// What the search benchmark runs, in one module it bundles for Node: the interface's own
// search, the native file service, and the real host in its line-protocol mode.
export { searchFiles } from '../../ui/navigation/search/searchFiles';
export { NativeFileService } from '../../ui/services/nativeFileService';
export { startStdioHost } from '../../ui/services/testing/stdioHost';
