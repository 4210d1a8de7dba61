// What the search benchmark runs inside the desktop app's page: the interface's own search
// and the native file service, bundled for a page that serves only the built interface.
export { searchFiles } from '../../ui/navigation/search/searchFiles';
export { NativeFileService } from '../../ui/services/nativeFileService';
