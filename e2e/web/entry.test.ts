// The web app's entry page in Debian's Chromium, served with its deployment headers.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, serveBuiltWeb, type Browser, type WebServer } from '../support/chromium';

const PREFERENCES = 'nolvik:preferences';

let browser: Browser;
let web: WebServer;

/** The web-font service stands in for the real one, so the tests need no network. */
const standInForFonts = (chromium: Browser) =>
  chromium.context.route('https://fonts.googleapis.com/**', (route) =>
    route.fulfill({ status: 200, contentType: 'text/css', body: '' }),
  );

beforeAll(async () => {
  [browser, web] = await Promise.all([launchChromium(), serveBuiltWeb()]);
  await standInForFonts(browser);
});

afterAll(async () => {
  await Promise.all([browser?.close(), web?.close()]);
});

async function withPage<T>(run: (page: Page) => Promise<T>): Promise<T> {
  const page = await browser.context.newPage();
  try {
    return await run(page);
  } finally {
    await page.close();
  }
}

describe('the entry page', () => {
  it('loads cleanly with its security headers', async () => {
    await withPage(async (page) => {
      const problems: string[] = [];
      page.on('console', (message) => {
        if (message.type() === 'error') problems.push(`console: ${message.text()}`);
      });
      page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
      // Installed before any page script, so a violation during start-up is seen too.
      await page.addInitScript(() => {
        const seen: string[] = [];
        (window as unknown as { __violations: string[] }).__violations = seen;
        document.addEventListener('securitypolicyviolation', (e) => seen.push(`${e.violatedDirective} ${e.blockedURI}`));
      });

      const response = await page.goto(web.url, { waitUntil: 'load' });
      expect(response?.status()).toBe(200);
      const headers = response!.headers();
      const directives = (headers['content-security-policy'] ?? '').split(';').map((d) => d.trim());
      expect(directives).toContain("frame-ancestors 'self'");
      const scriptSrc = directives.find((d) => d.startsWith('script-src ')) ?? '';
      expect(scriptSrc).toMatch(/^script-src 'self'/);
      expect(scriptSrc).not.toContain("'unsafe-inline'");
      expect(headers['x-frame-options']).toBe('SAMEORIGIN');

      const frame = page.locator('[data-layout="desktop"]');
      await frame.waitFor();
      expect(await frame.isVisible()).toBe(true);
      expect(await page.title()).toBe('Mirel');
      // The desktop bridge belongs to the desktop host alone.
      expect(await page.evaluate(() => typeof (window as { __mirelHost?: unknown }).__mirelHost)).toBe('undefined');
      expect(await page.evaluate(() => (window as unknown as { __violations: string[] }).__violations)).toEqual([]);
      expect(problems).toEqual([]);
    });
  });

  it('enforces its content policy: injected inline script does not run', async () => {
    await withPage(async (page) => {
      await page.goto(web.url);
      const result = await page.evaluate(
        () =>
          new Promise<{ ran: boolean; directive: string }>((done) => {
            const w = window as unknown as { __injected: boolean };
            w.__injected = false;
            document.addEventListener('securitypolicyviolation', (e) =>
              setTimeout(() => done({ ran: w.__injected, directive: e.violatedDirective }), 50),
            );
            const script = document.createElement('script');
            script.textContent = 'window.__injected = true';
            document.body.append(script);
            setTimeout(() => done({ ran: w.__injected, directive: '' }), 2000);
          }),
      );
      expect(result.ran).toBe(false);
      expect(result.directive).toMatch(/^script-src/);
    });
  });
});

describe('what a start fetches', () => {
  // Each screen fetches the frame and its own layout in a few files, and never the other
  // layout's code: a narrow screen paints without the sidebar and the tree of the wide one.
  it.each([
    { screen: 'narrow', viewport: { width: 390, height: 844 }, layout: 'mobile', own: 'narrow', other: 'wide' },
    { screen: 'wide', viewport: { width: 1280, height: 800 }, layout: 'desktop', own: 'wide', other: 'narrow' },
  ] as const)('a $screen screen', async ({ viewport, layout, own, other }) => {
    // A browser of that size from the start: a page resized before its first navigation can
    // still begin it at the old size on a busy machine.
    const sized = await launchChromium({ viewport });
    try {
      await standInForFonts(sized);
      const page = await sized.context.newPage();
      // When the layout first appeared: what the page fetches later (the sheet's sections, once
      // it is idle) is not what it needed to paint.
      await page.addInitScript((selector) => {
        const watcher = new MutationObserver(() => {
          if (!document.querySelector(selector)) return;
          (window as unknown as { layoutAt: number }).layoutAt = performance.now();
          watcher.disconnect();
        });
        watcher.observe(document, { childList: true, subtree: true });
      }, `[data-layout="${layout}"]`);
      await page.goto(web.url);
      await page.locator(`[data-layout="${layout}"]`).waitFor();
      const scripts = await page.evaluate(() => {
        const { layoutAt } = window as unknown as { layoutAt: number };
        return performance
          .getEntriesByType('resource')
          .filter((entry) => entry.startTime <= layoutAt)
          .map((entry) => new URL(entry.name).pathname)
          .filter((path) => path.endsWith('.js'));
      });
      const named = (prefix: string) => scripts.filter((path) => path.startsWith(`/assets/${prefix}-`));
      expect(named('frame')).toHaveLength(1);
      expect(named(own)).toHaveLength(1);
      expect(named(other)).toEqual([]);
    } finally {
      await sized.close();
    }
  });
});

describe('the theme applied before the first paint', () => {
  const stored = (theme: string) => JSON.stringify({ state: { theme }, version: 0 });

  it.each([
    { preferences: stored('light'), scheme: 'dark', expected: 'light' },
    { preferences: stored('dark'), scheme: 'light', expected: 'dark' },
    { preferences: null, scheme: 'light', expected: 'dark' },
    { preferences: stored('system'), scheme: 'light', expected: 'light' },
    { preferences: stored('system'), scheme: 'dark', expected: 'dark' },
    { preferences: '{not json', scheme: 'light', expected: 'dark' },
  ] as const)('stored $preferences with a $scheme system gives $expected', async ({ preferences, scheme, expected }) => {
    await withPage(async (page) => {
      await page.emulateMedia({ colorScheme: scheme });
      // Every page of the profile shares the origin's storage: set or clear it each time.
      // The class is read when parsing ends, before any module script of the interface runs.
      await page.addInitScript(
        ([key, value]) => {
          if (value === null) localStorage.removeItem(key);
          else localStorage.setItem(key, value);
          document.addEventListener('readystatechange', () => {
            if (document.readyState === 'interactive') {
              (window as unknown as { __parsedTheme: string }).__parsedTheme = document.documentElement.className;
            }
          });
        },
        [PREFERENCES, preferences] as const,
      );
      await page.goto(web.url);
      expect(await page.evaluate(() => (window as unknown as { __parsedTheme: string }).__parsedTheme)).toBe(expected);
    });
  });
});
