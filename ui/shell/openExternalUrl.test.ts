// @vitest-environment jsdom
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openExternalUrl } from './openExternalUrl';

let open: ReturnType<typeof vi.fn>;
let toastError: ReturnType<typeof vi.spyOn>;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  open = vi.fn(() => null);
  vi.stubGlobal('open', open);
  toastError = vi.spyOn(toast, 'error');
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  delete globalThis.__mirelHost;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const REFUSED = [
  ['javascript:alert(1)'],
  ['file:///etc/passwd'],
  ['data:text/html,<b>x</b>'],
  ['ftp://example.com/file'],
  ['not a link'],
  [''],
  ['//example.com/no-scheme'],
] as const;

describe('openExternalUrl in a browser', () => {
  it.each([
    ['https://example.com/a?b=c', 'https://example.com/a?b=c'],
    ['http://example.com', 'http://example.com/'],
    ['  mailto:someone@example.com  ', 'mailto:someone@example.com'],
    ['tel:+441234567890', 'tel:+441234567890'],
    ['HTTPS://Example.com/Path', 'https://example.com/Path'],
  ])('opens %j in a new tab without opener or referrer', async (link, opened) => {
    await openExternalUrl(link);
    expect(open).toHaveBeenCalledWith(opened, '_blank', 'noopener,noreferrer');
    expect(toastError).not.toHaveBeenCalled();
  });

  it.each(REFUSED)('refuses %j with a warning and the toast', async (link) => {
    await openExternalUrl(link);
    expect(open).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith('Refused to open a link with an unsupported scheme');
    expect(toastError).toHaveBeenCalledWith('Could not open that link in your browser.');
  });
});

describe('openExternalUrl on the desktop host', () => {
  function installHost(answer: (cmd: string, args: object) => Promise<unknown>) {
    const calls: Array<[string, object]> = [];
    globalThis.__mirelHost = {
      invoke: (cmd, args) => {
        calls.push([cmd, args]);
        return answer(cmd, args);
      },
    };
    return calls;
  }

  it('hands an allowed link to the system opener', async () => {
    const calls = installHost(async () => null);
    await openExternalUrl('mailto:someone@example.com');
    expect(calls).toEqual([['opener.open_url', { url: 'mailto:someone@example.com' }]]);
    expect(open).not.toHaveBeenCalled();
    expect(toastError).not.toHaveBeenCalled();
  });

  it.each(REFUSED)('never hands %j to the host', async (link) => {
    const calls = installHost(async () => null);
    await openExternalUrl(link);
    expect(calls).toEqual([]);
    expect(toastError).toHaveBeenCalledWith('Could not open that link in your browser.');
  });

  it('reports an opener that fails', async () => {
    installHost(async () => {
      throw new Error('no handler (os error 2)');
    });
    await openExternalUrl('https://example.com');
    expect(warn).toHaveBeenCalledWith('Could not open URL with the system handler', expect.any(Error));
    expect(toastError).toHaveBeenCalledWith('Could not open that link in your browser.');
    expect(open).not.toHaveBeenCalled();
  });
});
