// Which files Mirel opens as notes, and their media types.

/** Note extensions, in the order they are tried and shown. */
export const SUPPORTED_EXTENSIONS = ['.md', '.txt', '.html', '.canvas'] as const;

const MEDIA_TYPES: Record<(typeof SUPPORTED_EXTENSIONS)[number], string> = {
  '.md': 'text/markdown',
  '.txt': 'text/plain',
  '.html': 'text/html',
  '.canvas': 'application/json',
};

/** For file inputs: ".md,.txt,.html,.canvas". */
export const SUPPORTED_ACCEPT_LIST = SUPPORTED_EXTENSIONS.join(',');

/** "a, b, and c": a comma list with "and" before the last item. */
export function listWithAnd(items: readonly string[]): string {
  if (items.length <= 1) return items.join('');
  if (items.length === 2) return `${items[0]} and ${items[1]}`;
  return `${items.slice(0, -1).join(', ')}, and ${items[items.length - 1]}`;
}

function supportedExtension(name: string) {
  const lower = name.toLowerCase();
  return SUPPORTED_EXTENSIONS.find((ext) => lower.endsWith(ext));
}

export function isSupportedFile(name: string): boolean {
  return supportedExtension(name) !== undefined;
}

/** The media type of a note; text/plain for anything else. */
export function mediaTypeFor(name: string): string {
  const ext = supportedExtension(name);
  return ext ? MEDIA_TYPES[ext] : 'text/plain';
}

export function isCanvasFile(name: string): boolean {
  return name.toLowerCase().endsWith('.canvas');
}
