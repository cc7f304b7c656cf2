import { defineConfig } from 'vitest/config';

// End-to-end tests: the built page in Debian's Chromium, served with its
// bridge by the program's own browser host.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    pool: 'forks',
  },
});
