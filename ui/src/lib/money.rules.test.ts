// Holds the rule that a screen rounds, writes and makes amounts only through the money module:
// the `Money` type stops arithmetic on an amount; this stops the two ways around it, writing a
// figure with `toFixed` and turning a plain number into an amount with a cast.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = join(__dirname, '..');

/** Files that write numbers that are not amounts (sizes, shares of a count). */
const NOT_MONEY = new Set(['lib/formatBytes.ts', 'pages/lab/labReportTexts.ts']);

function sourceFiles(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...sourceFiles(path));
    else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) out.push(path);
  }
  return out;
}

describe('amounts only through the money module', () => {
  const files = sourceFiles(SRC)
    .map((path) => ({ file: relative(SRC, path).split('\\').join('/'), text: readFileSync(path, 'utf8') }))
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
