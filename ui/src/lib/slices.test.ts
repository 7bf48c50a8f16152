import { describe, expect, it, vi } from 'vitest';
import { parseCsvRowsNumbered, parseCsvRowsNumberedInSlices } from './csv';
import { fractionDone, jsonPieces, runAtOnce, runInSlices, SLICE_MS } from './slices';

function json(value: unknown): string {
  const out: string[] = [];
  runAtOnce(jsonPieces(value, out));
  return out.join('');
}

describe('jsonPieces', () => {
  it.each([
    ['a number', 12.5],
    ['a text with quotes and line breaks', 'said "hi"\nதமிழ் \u2028'],
    ['null', null],
    ['an empty array and object', { a: [], b: {} }],
    [
      'rows of a file',
      {
        input: {
          sourceFileName: 'stock.csv',
          rows: [
            { sourceRowNumber: 2, productName: 'Dolo' },
            { sourceRowNumber: 3, productName: '', mrp: '30' },
          ],
        },
      },
    ],
    [
      'fields left out and elements written null',
      { a: undefined, f: () => 1, list: [undefined, () => 1, 1], nested: [{ b: undefined, c: [1, [2, { d: null }]] }] },
    ],
    [
      'a date and a value with its own JSON',
      { when: new Date(Date.UTC(2026, 2, 31)), own: { toJSON: () => 'mine' }, rows: [new Date(0)] },
    ],
    [
      'invoices holding their lines',
      {
        input: {
          dateFormat: 'dd/mm/yyyy',
          invoices: [{ invoiceNumber: 'LS-1', items: [{ amount: 10, quantity: 'two' }] }],
        },
      },
    ],
  ])('writes %s as JSON.stringify does', (_name, value) => {
    expect(json(value)).toBe(JSON.stringify(value));
  });

  it('yields after each element of the largest array, with the fraction written', () => {
    const rows = Array.from({ length: 4 }, (_, i) => ({ i, parts: [i] }));
    const out: string[] = [];
    const fractions = [...jsonPieces({ other: [1, 2], rows }, out)];
    expect(fractions).toEqual([0.25, 0.5, 0.75, 1]);
    expect(out.join('')).toBe(JSON.stringify({ other: [1, 2], rows }));
  });
});

describe('runInSlices', () => {
  it('lets the page in once a slice has held it for its time, and tells how far the work has got', async () => {
    let now = 0;
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => now);
    try {
      function* steps(): Generator<number, string> {
        for (let i = 1; i <= 10; i += 1) {
          now += SLICE_MS / 2;
          yield fractionDone(i, 10);
        }
        return 'done';
      }
      const heard: number[] = [];
      let otherWorkRan = 0;
      const other = setInterval(() => (otherWorkRan += 1), 0);
      const answer = await runInSlices(steps(), (f) => heard.push(f));
      clearInterval(other);
      expect(answer).toBe('done');
      expect(heard).toEqual([0.2, 0.4, 0.6, 0.8, 1]);
      expect(otherWorkRan).toBeGreaterThan(0);
    } finally {
      clock.mockRestore();
    }
  });
});

describe('parseCsvRowsNumberedInSlices', () => {
  it('reads what the reader at once reads', async () => {
    const text = [
      'Stock statement,,',
      '',
      'Item Name,Qty',
      '"Syrup ""Kid"", 60ml",2',
      ...Array.from({ length: 3000 }, (_, i) => `Item ${i},${i}\r`),
    ].join('\n');
    const heard: number[] = [];
    expect(await parseCsvRowsNumberedInSlices(text, (f) => heard.push(f))).toEqual(parseCsvRowsNumbered(text));
    expect(heard.every((f, i) => f > 0 && f <= 1 && (i === 0 || f >= heard[i - 1]))).toBe(true);
  });
});
