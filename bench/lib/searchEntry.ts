// What the search benchmark runs in Node, in one module it bundles: the interface's own
// search, the native file service, and the real host in its line-protocol mode.
export { NativeFileService, searchFiles } from './searchPageEntry';
export { startStdioHost } from '../../ui/services/testing/stdioHost';
