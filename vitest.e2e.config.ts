import { defineConfig } from 'vitest/config';

// End-to-end tests drive the built products: the desktop app through WebKitWebDriver
// and the web app in Debian's Chromium. One file at a time: they share the display.
export default defineConfig({
  test: {
    include: ['e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
