// Settings fixed when the interface is built (Vite reads VITE_* from the environment or
// an .env file). Run-time choices of the user are preferences, not settings.
import { version } from '../../package.json';

declare global {
  interface ImportMetaEnv {
    /** The OneDrive application (client) id; empty when the build has none. */
    readonly VITE_ONEDRIVE_CLIENT_ID?: string;
    /** The web-font stylesheet for Inter and Geist Mono; index.html carries the default. */
    readonly VITE_FONT_STYLESHEET_URL?: string;
    /** The product website, opened from the sidebar header. */
    readonly VITE_PRODUCT_WEBSITE_URL?: string;
  }
}

/** Empty means "not configured": rules that match on it are skipped. */
export const ONEDRIVE_CLIENT_ID: string = import.meta.env.VITE_ONEDRIVE_CLIENT_ID ?? '';

/** Shown as "v" + version in the settings row; the package's version is the app's. */
export const APP_VERSION: string = version;

export const PRODUCT_WEBSITE_URL: string = import.meta.env.VITE_PRODUCT_WEBSITE_URL ?? 'https://mirel.app';
