// Holds the shape of the interface's imports: the stores, which every screen reads, know no
// screen, and no file imports itself round a circle, not even through a loader (`import()`,
// which loads a page when it is first shown). Only the frame imports the table of screens,
// whose loaders load the pages; a page that mounts another screen by name imports
// `screensByName.tsx`, to which the table hands its loaders. Two page folders do not import each
// other both ways: what both need lives below them (`lib/`, `components/`).
import { describe, expect, it } from 'vitest';

// Every source file of the interface as text, keyed by its path under src/ ("./stores/session.ts").
const SOURCES = import.meta.glob(['./**/*.ts', './**/*.tsx', '!./**/*.test.ts', '!./**/*.test.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

interface Imports {
  /** `import … from`, `export … from` and bare `import '…'`, types included. */
  fixed: string[];
  /** `import('…')`: loaded when first asked for. */
  loaded: string[];
}

function dirOf(file: string): string {
  return file.slice(0, file.lastIndexOf('/'));
}

/** The source file a relative specifier names, or null (a package, a stylesheet, an image). */
function resolve(from: string, specifier: string): string | null {
  if (!specifier.startsWith('.')) return null;
  const parts = dirOf(from).split('/');
  for (const part of specifier.split('/')) {
    if (part === '..') parts.pop();
    else if (part !== '.') parts.push(part);
  }
  const base = parts.join('/');
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (candidate in SOURCES) return candidate;
  }
  return null;
}

function importsOf(file: string): Imports {
  const text = SOURCES[file];
  const found = (pattern: RegExp) =>
    [...text.matchAll(pattern)].map((m) => resolve(file, m[1])).filter((f): f is string => f !== null);
  return {
    fixed: [...found(/\bfrom\s+['"]([^'"]+)['"]/g), ...found(/\bimport\s+['"]([^'"]+)['"]/g)],
    loaded: found(/\bimport\(\s*['"]([^'"]+)['"]\s*\)/g),
  };
}

const GRAPH = new Map(Object.keys(SOURCES).map((file) => [file, importsOf(file)]));

/** The imports a file's module graph follows: the fixed ones, or the loaders as well. */
type Edges = 'fixed' | 'loaders too';

function importsFrom(file: string, edges: Edges): string[] {
  const { fixed, loaded } = GRAPH.get(file) as Imports;
  return edges === 'fixed' ? fixed : [...fixed, ...loaded];
}

/** Every file `file` reaches through its imports (loaders included unless told otherwise). */
function reached(file: string, edges: Edges = 'loaders too'): Set<string> {
  const seen = new Set<string>();
  const next = [file];
  while (next.length > 0) {
    const at = next.pop() as string;
    for (const to of importsFrom(at, edges)) {
      if (!seen.has(to)) {
        seen.add(to);
        next.push(to);
      }
    }
  }
  return seen;
}

/** One circle of imports per file that starts one, as the chain of files round it. */
function circles(edges: Edges): string[][] {
  const found: string[][] = [];
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (file: string) => {
    state.set(file, 'open');
    path.push(file);
    for (const to of importsFrom(file, edges)) {
      if (state.get(to) === 'open') found.push([...path.slice(path.indexOf(to)), to]);
      else if (!state.has(to)) visit(to);
    }
    path.pop();
    state.set(file, 'done');
  };
  for (const file of GRAPH.keys()) if (!state.has(file)) visit(file);
  return found;
}

describe('the shape of the imports', () => {
  it('finds the sources and their imports', () => {
    expect(GRAPH.size).toBeGreaterThan(100);
    expect(GRAPH.get('./routesAccess.ts')?.fixed).toContain('./screens.tsx');
    expect(GRAPH.get('./screens.tsx')?.loaded).toContain('./pages/pos/PosPage.tsx');
  });

  it('lets no store reach a screen', () => {
    const stores = [...GRAPH.keys()].filter((file) => file.startsWith('./stores/'));
    expect(stores).toContain('./stores/session.ts');
    const reaching = stores.flatMap((store) =>
      [...reached(store)]
        .filter((f) => f === './screens.tsx' || f === './routesAccess.ts' || f.startsWith('./pages/'))
        .map((f) => `${store} → ${f}`),
    );
    expect(reaching).toEqual([]);
  });

  it('has no circle of imports, not even through a loader', () => {
    expect(circles('fixed').map((c) => c.join(' → '))).toEqual([]);
    expect(circles('loaders too').map((c) => c.join(' → '))).toEqual([]);
  });

  it('lets only the frame import the table of screens: no page reaches it', () => {
    const importers = [...GRAPH.keys()].filter((file) => (GRAPH.get(file) as Imports).fixed.includes('./screens.tsx'));
    expect(importers.sort()).toEqual(['./layout/navItems.ts', './routes.tsx', './routesAccess.ts']);
    const pages = [...GRAPH.keys()].filter((file) => file.startsWith('./pages/') || file.startsWith('./components/'));
    expect(pages.filter((page) => reached(page, 'fixed').has('./screens.tsx'))).toEqual([]);
  });

  it('keeps page folders from importing each other both ways', () => {
    const folderOf = (file: string) => (file.startsWith('./pages/') ? file.split('/')[2] : null);
    const edges = new Set<string>();
    for (const file of GRAPH.keys()) {
      const from = folderOf(file);
      if (from === null) continue;
      for (const to of importsFrom(file, 'loaders too')) {
        const into = folderOf(to);
        if (into !== null && into !== from) edges.add(`${from} → ${into}`);
      }
    }
    expect(edges).toContain('lab → billing');
    const bothWays = [...edges]
      .map((edge) => edge.split(' → '))
      .filter(([from, into]) => from < into && edges.has(`${into} → ${from}`))
      .map(([from, into]) => `${from} ↔ ${into}`);
    // The pairs that still do, each a shared piece left in one of the two: take a pair off once
    // its piece has moved down.
    expect(bothWays.sort()).toEqual(['audit ↔ reports', 'settings ↔ setup']);
    // The two imports of old data share their file reader from lib/oldData, not each other.
    const oldData = ['openingStock → legacySales', 'legacySales → openingStock'];
    expect(oldData.filter((edge) => edges.has(edge))).toEqual([]);
  });
});
