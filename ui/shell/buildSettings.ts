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
    /** The Google OAuth client id for Drive; empty when the build has none. */
    readonly VITE_GOOGLE_CLIENT_ID?: string;
    /** The Google API key the Drive folder picker opens with. */
    readonly VITE_GOOGLE_DEVELOPER_KEY?: string;
    /** Where Drive items' web pages live. */
    readonly VITE_DRIVE_WEB_HOST?: string;
  }
}

/** Empty means "not configured": rules that match on it are skipped. */
export const ONEDRIVE_CLIENT_ID: string = import.meta.env.VITE_ONEDRIVE_CLIENT_ID ?? '';

/** Empty means Drive sign-in is not configured. */
export const GOOGLE_CLIENT_ID: string = import.meta.env.VITE_GOOGLE_CLIENT_ID ?? '';

export const GOOGLE_DEVELOPER_KEY: string = import.meta.env.VITE_GOOGLE_DEVELOPER_KEY ?? '';

export const DRIVE_WEB_HOST: string = import.meta.env.VITE_DRIVE_WEB_HOST || 'https://drive.google.com';

/** Shown as "v" + version in the settings row; the package's version is the app's. */
export const APP_VERSION: string = version;

export const PRODUCT_WEBSITE_URL: string = import.meta.env.VITE_PRODUCT_WEBSITE_URL ?? 'https://mirel.app';
