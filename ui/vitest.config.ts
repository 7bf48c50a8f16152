import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  // The import parsers are tested on the real files of tests/fixtures/imports.
  server: { fs: { allow: ['.', '../tests/fixtures/imports'] } },
  assetsInclude: ['**/*.xls', '**/*.xlsx', '**/*.csv'],
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    globals: false,
  },
});
