// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  createRowLabel,
  filterComboboxOptions,
  moveHighlight,
  offersCreateRow,
  placeComboboxList,
  typedQueryStart,
} from './combobox';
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

describe('placeComboboxList', () => {
  const field = (top: number) => ({ left: 40, top, bottom: top + 40, width: 300 });

  it.each([
    // [field top, window height, list height, above?, maxHeight]
    ['room below for the whole list', 100, 768, 208, false, 208],
    ['a short list fits below near the bottom', 600, 768, 80, false, 116],
    ['no room below: opens above the field', 680, 768, 208, true, 208],
    ['little room either way: above when larger, shortened', 150, 200, 208, true, 138],
    ['more room below than above: stays below, shortened', 100, 330, 208, false, 178],
  ])('%s', (_name, top, windowHeight, listHeight, above, maxHeight) => {
    const p = placeComboboxList(field(top), windowHeight, listHeight);
    expect(p.above).toBe(above);
    expect(p.maxHeight).toBe(maxHeight);
    expect(p.left).toBe(40);
    expect(p.width).toBe(300);
    if (above) {
      // Its bottom edge sits 4 px above the field's top.
      expect(p.bottom).toBe(windowHeight - top + 4);
      expect(p.top).toBeUndefined();
    } else {
      expect(p.top).toBe(top + 40 + 4);
      expect(p.bottom).toBeUndefined();
    }
  });

  it('takes the list at its greatest height before it is measured', () => {
    expect(placeComboboxList(field(600), 768).above).toBe(true);
    expect(placeComboboxList(field(100), 768).above).toBe(false);
  });
});

describe('Combobox typing on the closed field', () => {
  it.each([
    // key, modifiers, query the list opens with (null: the key opens nothing)
    ['A', {}, 'A'],
    ['r', {}, 'r'],
    ['7', {}, '7'],
    ['अ', {}, 'अ'],
    ['.', {}, '.'],
    [' ', {}, null],
    ['Enter', {}, null],
    ['ArrowDown', {}, null],
    ['Tab', {}, null],
    ['Escape', {}, null],
    ['Process', {}, null],
    ['Dead', {}, null],
    ['a', { ctrlKey: true }, null],
    ['a', { metaKey: true }, null],
    ['a', { altKey: true }, null],
  ])('%j %j starts %j', (key, modifiers, expected) => {
    expect(typedQueryStart({ key, ...modifiers })).toBe(expected);
  });
});
