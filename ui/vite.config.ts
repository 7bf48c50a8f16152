import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Relative asset paths: the desktop program serves the build from its own URI scheme,
// and the headless bridge serves it from the root of a loopback port.
export default defineConfig({
  base: './',
  plugins: [react()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    chunkSizeWarningLimit: 2000,
  },
});
