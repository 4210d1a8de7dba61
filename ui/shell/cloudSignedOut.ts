// A cloud account that stopped answering our token says so once per source: a lasting
// toast with the error's message and a Reconnect action. Reconnect signs in again and asks
// the write queue to send what waited meanwhile; nothing staged is lost in between.
import { toast } from 'sonner';
import { CLOUD_SIGNED_OUT_EVENT, CloudAuthError, type CloudSource } from '../services/cloud/cloudRequest';
import { cloudSessionFor } from '../services/fileServices';
import { requestWriteQueueFlush } from '../workspace/writeQueueRunner';
import { messages } from './messages';

function isCloudSource(value: unknown): value is CloudSource {
  return value === 'onedrive' || value === 'google-drive';
}

async function reconnect(source: CloudSource): Promise<void> {
  try {
    const session = cloudSessionFor(source);
    if (!session) throw new Error(`No service is available for ${source} in this version`);
    await session.signIn();
    toast.dismiss(`reauth-${source}`);
    requestWriteQueueFlush();
  } catch (error) {
    console.error('[cloud] reconnect failed:', error);
    toast.error(messages.RECONNECT_FAILED);
  }
}

function onSignedOut(event: Event): void {
  const source = (event as CustomEvent<unknown>).detail;
  if (!isCloudSource(source)) return;
  toast.info(new CloudAuthError(source).message, {
    id: `reauth-${source}`,
    duration: Infinity,
    action: { label: messages.SYNC_RECONNECT, onClick: () => void reconnect(source) },
  });
}

/** Listens for signed-out cloud accounts; returns the way to stop. */
export function listenForCloudSignOut(target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window): () => void {
  target.addEventListener(CLOUD_SIGNED_OUT_EVENT, onSignedOut);
  return () => target.removeEventListener(CLOUD_SIGNED_OUT_EVENT, onSignedOut);
}
