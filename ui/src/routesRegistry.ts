// Screens and panels of other areas are found by their exported name, so a
// new page joins the route table by exporting the name the table asks for
// from a file under pages/ (or print/, components/, stores/, updater/).
// Names not found yet are drawn by a "Not available yet" stand-in.

type ModuleExports = Record<string, unknown>;

const modules = import.meta.glob<ModuleExports>(
  [
    './pages/**/*.{ts,tsx}',
    './print/**/*.{ts,tsx}',
    './components/**/*.{ts,tsx}',
    './stores/**/*.{ts,tsx}',
    './updater/**/*.{ts,tsx}',
    // Test code never joins the program.
    '!./**/*.{test,spec}.{ts,tsx}',
    '!./**/*.d.ts',
    '!./**/__tests__/**',
    '!./**/{testUtils,test-utils,fixtures}*',
  ],
  { eager: true },
);

let index: Map<string, unknown> | null = null;

function buildIndex(): Map<string, unknown> {
  const found = new Map<string, unknown>();
  // Sorted so that the same name always resolves to the same file.
  for (const path of Object.keys(modules).sort()) {
    const exports = modules[path];
    for (const [name, value] of Object.entries(exports)) {
      if (name === 'default') continue;
      if (!found.has(name)) found.set(name, value);
    }
    // A default export counts under its file's base name (pages/pos/PosPage.tsx → PosPage).
    const base = path.slice(path.lastIndexOf('/') + 1).replace(/\.(ts|tsx)$/, '');
    if ('default' in exports && !found.has(base)) found.set(base, exports.default);
  }
  return found;
}

/** The export of that name from any registered file, or undefined. */
export function findExport<T>(name: string): T | undefined {
  if (!index) index = buildIndex();
  return index.get(name) as T | undefined;
}
