// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createRowLabel, filterComboboxOptions, moveHighlight, offersCreateRow } from './combobox';
import { knobOffset, slideConfirms, slideFraction } from './slide';

const opts = (...names: string[]) => names.map((name, i) => ({ id: `o${i}`, name }));

describe('Combobox filtering', () => {
  it.each([
    [['Paracetamol', 'Aceclofenac Paracetamol'], 'para', ['Paracetamol', 'Aceclofenac Paracetamol']],
    [['Aceclofenac Paracetamol', 'Paracetamol'], 'para', ['Paracetamol', 'Aceclofenac Paracetamol']],
    [['Aceclofenac Paracetamol', 'Paracetamol'], '  PARA ', ['Paracetamol', 'Aceclofenac Paracetamol']],
    // same score keeps the given order
    [['Cbc', 'Xcb', 'Ycb', 'cbd'], 'cb', ['Cbc', 'cbd', 'Xcb', 'Ycb']],
    // earlier position ranks first
    [['abcdx', 'ax', 'abx'], 'x', ['ax', 'abx', 'abcdx']],
    [['B', 'A', 'C'], '', ['B', 'A', 'C']],
    [['B', 'A', 'C'], '   ', ['B', 'A', 'C']],
    [['Alpha', 'Beta'], 'zz', []],
  ])('%j with %j', (names, query, expected) => {
    expect(filterComboboxOptions(opts(...names), query).map((o) => o.name)).toEqual(expected);
  });

  it('caps the results at the maximum', () => {
    expect(filterComboboxOptions(opts('a1', 'a2', 'a3'), 'a', 2).map((o) => o.name)).toEqual(['a1', 'a2']);
    expect(filterComboboxOptions(opts('a1', 'a2', 'a3'), '', 1)).toHaveLength(1);
  });

  it.each([
    // options, query, hasCreate, createWhenEmpty, offered
    [['Tablet'], 'tablet', true, false, false],
    [['Tablet'], ' TABLET ', true, false, false],
    [['Tablet'], 'Tab', true, false, true],
    [['Tablet'], 'Syrup', false, false, false],
    [['Tablet'], '', true, false, false],
    [['Tablet'], '', true, true, true],
  ])('create row for %j / %j (create %s, when-empty %s) → %s', (names, query, hasCreate, whenEmpty, offered) => {
    expect(offersCreateRow(opts(...names), query, hasCreate, whenEmpty)).toBe(offered);
  });

  it.each([
    [' Syrup ', 'Add', false, 'Add "Syrup"'],
    ['', 'Add type', false, 'Add type'],
    ['Syrup', 'Add', true, 'Creating "Syrup"...'],
    ['', 'Add', true, 'Creating...'],
  ])('create label for %j', (query, label, creating, expected) => {
    expect(createRowLabel(query, label, creating)).toBe(expected);
  });

  it.each([
    [0, -1, 3, 2],
    [2, 1, 3, 0],
    [1, 1, 3, 2],
    [5, 1, 3, 0],
    [0, 1, 0, 0],
  ] as const)('highlight %i moved %i among %i → %i', (from, delta, count, to) => {
    expect(moveHighlight(from, delta, count)).toBe(to);
  });
});

describe('SlideToConfirm geometry', () => {
  // A 456 px track: travel 400 px, pointer read 26 px in.
  it.each([
    [0 + 26, 0, false],
    [26 + 336, 0.84, false],
    [26 + 340, 0.85, true],
    [26 + 400, 1, true],
    [900, 1, true],
    [-50, 0, false],
  ])('pointer at %i → %f', (x, fraction, confirms) => {
    const p = slideFraction(x, 0, 456);
    expect(p).toBeCloseTo(fraction, 6);
    expect(slideConfirms(p)).toBe(confirms);
  });

  it('knob travel and a degenerate track', () => {
    expect(knobOffset(0.5, 456)).toBe(200);
    expect(knobOffset(1, 30)).toBe(0);
    expect(slideFraction(100, 0, 10)).toBe(1);
  });
});
