import { defineConfig } from 'vitest/config';

// Benchmarks of interface code against the real host: they print their figures and
// never fail on one. Run with `npx vitest bench --run --config vitest.bench.config.ts`.
export default defineConfig({
  test: {
    environment: 'node',
    benchmark: { include: ['bench/**/*.bench.ts'] },
    hookTimeout: 300_000,
    testTimeout: 300_000,
    fileParallelism: false,
  },
});
