// Holds the rule that a screen rounds, writes, reckons and makes amounts only through the money
// module: the `Money` type stops arithmetic and comparisons on an amount; this stops the ways
// around it: writing a figure with `toFixed`, turning a plain number into an amount with a cast,
// and reckoning paise by hand on figures taken out of an amount (`toPaise`, `toMicros`,
// `toRupees`) or on the paise counts the point of sale's totals carry.
import { describe, expect, it } from 'vitest';
import { BILLING_TOLERANCE, rupees } from './money';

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

  // Each rule names the lines it finds as "file:line: code", comments left out.
  const codeLines = files.map(({ file, text }) => ({
    file,
    reckonsAmounts: /\bfrom\s+['"](?:\.\/|(?:\.\.\/)+lib\/)money['"]/.test(text),
    lines: withoutComments(text).split('\n'),
  }));
  const findLines = (test: (line: string) => boolean, onlyAmountFiles: boolean, except = new Set<string>()) =>
    codeLines
      .filter(({ file, reckonsAmounts }) => (reckonsAmounts || !onlyAmountFiles) && !except.has(file))
      .flatMap(({ file, lines }) =>
        lines.flatMap((line, i) => (test(line) ? [`${file}:${i + 1}: ${line.trim()}`] : [])),
      );

  it('sees the files that reckon amounts', () => {
    const reckoning = codeLines.filter((f) => f.reckonsAmounts).map((f) => f.file);
    expect(reckoning).toEqual(expect.arrayContaining(['pages/pos/posRules.ts', 'lib/format.ts']));
  });

  it.each([
    {
      rule: 'turns rupees into paise or back with * 100 or / 100',
      test: (line: string) => /[*/]\s*100\b|\b100\s*[*/]/.test(line),
    },
    {
      rule: 'rounds with Math.round, Math.floor or Math.ceil',
      test: (line: string) => /\bMath\.(?:round|floor|ceil)\(/.test(line),
    },
  ])('in a file that reckons amounts, never $rule', ({ test }) => {
    expect(findLines(test, true, NOT_AMOUNTS_ROUNDED)).toEqual([]);
  });

  it('does no arithmetic on a paise count or on a figure taken out of an amount', () => {
    expect(findLines(reckonsByHand, false)).toEqual([]);
  });

  it('tells hand reckoning from reckoning through the module', () => {
    const flagged = [
      'grossPaise += money.grossPaise;',
      'const duePaise = grossPaise + gstPaise - discountPaise;',
      'return fromPaise(toPaise(day.totalSales) - toPaise(day.totalRefunds));',
      'Math.max(0, payablePaise - totals.shortfallPaise)',
      'const roundOffPaise = Math.min(Math.max(toPaise(sale.roundOffAmount ?? 0), 0), limit);',
      'const share = toRupees(part) / toRupees(whole);',
    ];
    const passed = [
      'return sub(roundToPaise(day.totalSales), roundToPaise(day.totalRefunds));',
      'grossPaise: toPaise(gross),',
      '<span>-{formatMoney(fromPaise(totals.roundOffPaise))}</span>',
      'const gross = sumPaise(lines.map((money) => fromPaise(money.grossPaise)));',
      'if (Math.abs(value) < toRupees(HALF_PAISA)) value = 0;',
      'totals.shortfallPaise !== asked.shortfallPaise',
    ];
    expect(flagged.filter((line) => !reckonsByHand(line))).toEqual([]);
    expect(passed.filter(reckonsByHand)).toEqual([]);
  });

  it('lets no two amounts be compared with < or >', () => {
    const [paid, due] = [rupees(10), BILLING_TOLERANCE];
    // The compiler refuses these (the build type-checks this file); compare them with the module.
    // @ts-expect-error an amount is not compared with >
    expect(paid > due).toBe(true);
    // @ts-expect-error an amount is not compared with <=
    expect(paid <= due).toBe(false);
  });
});

/** Files that round plain numbers, not amounts, though they use the money module. */
const NOT_AMOUNTS_ROUNDED = new Set([
  // A spreadsheet's day number, read into a date.
  'pages/legacySales/legacySalesFile.ts',
]);

/** The text with its comments blanked (line numbers kept); a "//" right after a quote or ":" is kept. */
function withoutComments(text: string): string {
  return text
    .replace(/\/\*[\s\S]*?\*\//g, (comment) => comment.replace(/[^\n]/g, ' '))
    .replace(/(^|[^:'"`\\])\/\/.*$/gm, '$1');
}

// A count of paise (a name ending in "Paise" that is not a call) and a figure taken out of an amount.
const PAISE_COUNT = String.raw`\b\w*Paise\b(?!\s*\()`;
const TAKEN_OUT = String.raw`\bto(?:Paise|Micros|Rupees)\((?:[^()]|\([^()]*\))*\)`;
const OPERATOR = String.raw`(?:\*\*|[-+*/])=?`;
const OPERAND = new RegExp(`${PAISE_COUNT}|${TAKEN_OUT}`);
const BY_HAND = [
  new RegExp(`(?:${PAISE_COUNT}|${TAKEN_OUT})\\s*${OPERATOR}(?![>=])`),
  new RegExp(`${OPERATOR}\\s*(?:[\\w.]*\\.)?(?:${PAISE_COUNT}|${TAKEN_OUT})`),
];

/** Whether a line of code adds, subtracts, multiplies, divides, clamps or rounds such figures by hand. */
function reckonsByHand(line: string): boolean {
  if (BY_HAND.some((pattern) => pattern.test(line))) return true;
  // Math.min, max, abs, round, ... given such a figure as an argument.
  for (const call of line.matchAll(/\bMath\.\w+\(/g)) {
    let depth = 1;
    let end = (call.index ?? 0) + call[0].length;
    while (end < line.length && depth > 0) {
      if (line[end] === '(') depth += 1;
      else if (line[end] === ')') depth -= 1;
      end += 1;
    }
    if (OPERAND.test(line.slice((call.index ?? 0) + call[0].length, end))) return true;
  }
  return false;
}
