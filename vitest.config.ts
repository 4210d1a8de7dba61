import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Unit tests of the interface: next to the code they test, as *.test.ts(x).
// Tests that need a DOM say so with a `@vitest-environment jsdom` comment.
export default defineConfig({
  test: {
    include: ['ui/**/*.test.{ts,tsx}'],
    environment: 'node',
    setupFiles: ['ui/testing/vitestSetup.ts'],
    // Every core: many files spend their time waiting on a host process, the disk or timers,
    // so the runner's default of one core left free makes a two-core machine run them one by one.
    maxWorkers: availableParallelism(),
  },
});
