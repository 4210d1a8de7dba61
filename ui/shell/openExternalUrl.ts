// Links leave Mirel only for the web, mail and phone: anything else could run code or
// reach local files through the system's handlers.
import { toast } from 'sonner';
import { invoke, isHostPresent } from '../services/hostBridge';
import { messages } from './messages';

const OPENABLE_SCHEMES: ReadonlySet<string> = new Set(['http:', 'https:', 'mailto:', 'tel:']);

function parseOpenable(link: string): URL | null {
  try {
    const url = new URL(link.trim());
    return OPENABLE_SCHEMES.has(url.protocol) ? url : null;
  } catch {
    return null;
  }
}

function reportFailure(): void {
  toast.error(messages.ERR_OPEN_URL_FAILED);
}

/** Opens a link with the system's handler (desktop) or in a new tab (browser). */
export async function openExternalUrl(link: string): Promise<void> {
  const url = parseOpenable(link);
  if (url === null) {
    console.warn('Refused to open a link with an unsupported scheme');
    reportFailure();
    return;
  }
  if (isHostPresent()) {
    try {
      await invoke('opener.open_url', { url: url.href });
    } catch (error) {
      console.warn('Could not open URL with the system handler', error);
      reportFailure();
    }
    return;
  }
  window.open(url.href, '_blank', 'noopener,noreferrer');
}
