// Which service serves an entry's source. The local service is one object for the run:
// the desktop host's inside the host, the browser's elsewhere.
import type { FileService, SourceKind } from './fileService';
import { isHostPresent } from './hostBridge';
import { NativeFileService } from './nativeFileService';
import { WebFileService } from './webFileService';

let local: FileService | undefined;

export function localFileService(): FileService {
  local ??= isHostPresent() ? new NativeFileService() : new WebFileService();
  return local;
}

type CloudSource = Exclude<SourceKind, 'local'>;

// Cloud services are large and load on first use; each registers its loader here.
const cloudLoaders: Partial<Record<CloudSource, () => Promise<FileService>>> = {};

export function registerCloudService(source: CloudSource, load: () => Promise<FileService>): void {
  cloudLoaders[source] = load;
}

export async function fileServiceFor(source: string): Promise<FileService> {
  if (source === 'local') return localFileService();
  if (source === 'google-drive' || source === 'onedrive') {
    const load = cloudLoaders[source];
    if (!load) throw new Error(`No service is available for ${source} in this version`);
    return load();
  }
  throw new Error(`Unknown file source: ${source}`);
}

/** Sign-in state of a cloud account, as the workspace needs it to reopen folders. */
export interface CloudSession {
  isSignedIn(): boolean;
  /** Signs in without asking the user, where the provider allows it. */
  trySilentSignIn(): Promise<boolean>;
  signIn(): Promise<void>;
}

const cloudSessions: Partial<Record<CloudSource, CloudSession>> = {};

export function registerCloudSession(source: CloudSource, session: CloudSession): void {
  cloudSessions[source] = session;
}

export function cloudSessionFor(source: CloudSource): CloudSession | undefined {
  return cloudSessions[source];
}
