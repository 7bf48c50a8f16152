import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { TEST_TIMEOUT_MS } from './src/testing/wait';

export default defineConfig({
  plugins: [react()],
  // The import parsers are tested on the real files of tests/fixtures/imports; the money rules on
  // the case table the backend's tests read too (tests/fixtures/money_cases.json), and the stale
  // saves' refusals on the texts the backend's tests check (tests/fixtures/stale_save_texts.json).
  server: {
    fs: {
      allow: [
        '.',
        '../tests/fixtures/imports',
        '../tests/fixtures/money_cases.json',
        '../tests/fixtures/stale_save_texts.json',
      ],
    },
  },
  assetsInclude: ['**/*.xls', '**/*.xlsx', '**/*.csv'],
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    globals: false,
    // Waits are bounded by WAIT_MS (src/testing/wait.ts), and each test and hook by more than a
    // few of them, for a busy machine.
    setupFiles: ['src/testing/setup.ts'],
    testTimeout: TEST_TIMEOUT_MS,
    hookTimeout: TEST_TIMEOUT_MS,
  },
});
