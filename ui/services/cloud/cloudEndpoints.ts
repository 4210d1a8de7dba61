// Where the OneDrive service and its sign-in go: Microsoft Graph and the Microsoft identity
// platform. Only a build made for the end-to-end tests (VITE_CLOUD_TEST_ENDPOINTS=true)
// lets the test page point them at its loopback servers; in any other build this reads
// nothing from the page and the addresses are the real ones.

declare global {
  interface ImportMetaEnv {
    /** "true" only in the build the cloud end-to-end tests run against. */
    readonly VITE_CLOUD_TEST_ENDPOINTS?: string;
  }
}

export interface OneDriveEndpoints {
  /** Graph v1.0 for the signed-in user; the drive's paths follow it. */
  graphBase: string;
  /** The multi-tenant authority of the identity platform. */
  authority: string;
  /** The authority's OpenID metadata, when it is known ahead (tests only). */
  authorityMetadata?: string;
}

export const DEFAULT_ONEDRIVE_ENDPOINTS: Readonly<OneDriveEndpoints> = Object.freeze({
  graphBase: 'https://graph.microsoft.com/v1.0/me',
  authority: 'https://login.microsoftonline.com/common',
});

/** The storage key the test page writes its loopback addresses under. */
export const TEST_ENDPOINTS_KEY = 'mirel-test:cloudEndpoints';

function testEndpoints(): Partial<OneDriveEndpoints> {
  try {
    const parsed: unknown = JSON.parse(globalThis.localStorage?.getItem(TEST_ENDPOINTS_KEY) ?? 'null');
    if (!parsed || typeof parsed !== 'object') return {};
    const { graphBase, authority, authorityMetadata } = parsed as Record<string, unknown>;
    return {
      ...(typeof graphBase === 'string' ? { graphBase } : {}),
      ...(typeof authority === 'string' ? { authority } : {}),
      ...(typeof authorityMetadata === 'string' ? { authorityMetadata } : {}),
    };
  } catch {
    return {};
  }
}

export function oneDriveEndpoints(): OneDriveEndpoints {
  if (import.meta.env.VITE_CLOUD_TEST_ENDPOINTS !== 'true') return { ...DEFAULT_ONEDRIVE_ENDPOINTS };
  return { ...DEFAULT_ONEDRIVE_ENDPOINTS, ...testEndpoints() };
}
