// Pictures embedded in a note: which files are taken, how they are read, and the markup that
// carries them.

export const ACCEPTED_IMAGE_TYPES: readonly string[] = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];

/** 5 MiB: a file of exactly this size is taken, one byte more is refused. */
export const MAX_IMAGE_BYTES = 5 * 1024 * 1024;

export type ImageFileCheck = { valid: true } | { valid: false; reason: 'unsupported_type' | 'too_large' };

/** Whether `file` may be embedded; the type is checked before the size. */
export function validateImageFile(file: Pick<Blob, 'type' | 'size'>): ImageFileCheck {
  if (!ACCEPTED_IMAGE_TYPES.includes(file.type)) return { valid: false, reason: 'unsupported_type' };
  if (file.size > MAX_IMAGE_BYTES) return { valid: false, reason: 'too_large' };
  return { valid: true };
}

/**
 * The file's bytes as a Base64 data URL. The browser reads and encodes the file away from
 * the page's script, so typing goes on while a large picture is read.
 */
export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result === 'string') resolve(reader.result);
      else reject(new Error('Failed to read image file'));
    };
    reader.onerror = () => reject(reader.error ?? new Error('Failed to read image file'));
    reader.readAsDataURL(file);
  });
}

/**
 * "![name](dataUrl)". Brackets and backslashes in the name are escaped and line breaks become
 * spaces, so any file name leaves the image markup whole on one line.
 */
export function imageMarkup(name: string, dataUrl: string): string {
  const alt = name.replace(/[\\[\]]/g, '\\$&').replace(/[\r\n]+/g, ' ');
  return `![${alt}](${dataUrl})`;
}
