// Link card addresses: what is stored and opened for what the user typed.

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;
const MAIL_OR_PHONE = /^(mailto|tel):/i;

/** Trimmed; "https://" in front unless it has a scheme with "://" or is mail or phone. */
export function normalizeLink(text: string): string {
  const trimmed = text.trim();
  if (trimmed === '' || HAS_SCHEME.test(trimmed) || MAIL_OR_PHONE.test(trimmed)) return trimmed;
  return `https://${trimmed}`;
}

/** The host name of a valid address; null for anything else. */
export function hostName(url: string): string | null {
  try {
    const host = new URL(url.trim()).hostname;
    return host === '' ? null : host;
  } catch {
    return null;
  }
}
