// Holds the rule that a screen rounds, writes and makes amounts only through the money module:
// the `Money` type stops arithmetic on an amount; this stops the two ways around it, writing a
// figure with `toFixed` and turning a plain number into an amount with a cast.
import { describe, expect, it } from 'vitest';

/** Files that write numbers that are not amounts (sizes, shares of a count). */
const NOT_MONEY = new Set(['lib/formatBytes.ts', 'pages/lab/labReportTexts.ts']);

// Every source file of the interface as text, keyed by its path under src/.
const SOURCES = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

describe('amounts only through the money module', () => {
  const files = Object.entries(SOURCES)
    // Vite keys this folder's files as ./name and the others as ../folder/name.
    .map(([path, text]) => ({ file: path.startsWith('./') ? `lib/${path.slice(2)}` : path.slice(3), text }))
    .filter(({ file }) => file !== 'lib/money.ts');

  it('finds the sources', () => {
    expect(files.length).toBeGreaterThan(100);
  });

  it('writes no figure with toFixed outside the money module', () => {
    const found = files.filter(({ file, text }) => !NOT_MONEY.has(file) && text.includes('.toFixed('));
    expect(found.map(({ file }) => file)).toEqual([]);
  });

  it('makes no amount by a cast outside the money module', () => {
    // (Money | null) as Money is a plain non-null assertion; only `as unknown as` turns a number into one.
    const found = files.filter(({ text }) => /\bas\s+unknown\s+as\s+Money\b/.test(text));
    expect(found.map(({ file }) => file)).toEqual([]);
  });
});
