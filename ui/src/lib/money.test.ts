import { describe, expect, it } from 'vitest';
import {
  BILLING_TOLERANCE,
  PHARMACY_TOLERANCE,
  SETTLE_TOLERANCE,
  ZERO,
  add,
  atLeastZero,
  compare,
  divide,
  equalWithin,
  exceeds,
  fallsShort,
  floorToRupee,
  fromMicros,
  fromPaise,
  inputText,
  inputTextIfPositive,
  isNegative,
  isPositive,
  isZero,
  moneyOrNull,
  moneyOrZero,
  paiseOrNull,
  parseMoney,
  percentOf,
  percentText,
  ratio,
  roundToPaise,
  rupees,
  sameAmount,
  sub,
  sum,
  sumMicros,
  sumPaise,
  times,
  toMicros,
  toPaise,
  toRupees,
  valueText,
  type Money,
} from './money';

const r = rupees;
const values = (amounts: number[]) => amounts.map(r);

describe('money on the screens', () => {
  it('adds amounts to the paisa, whatever floating point makes of them', () => {
    const cases: Array<[number[], number]> = [
      [[0.1, 0.2], 0.3],
      [[10.05, 10.05, 79.92], 100.02],
      [[333.33, 333.33, 333.34], 1000],
      [[100.8, -0.1, 0.3], 101],
      [[], 0],
    ];
    for (const [amounts, total] of cases) {
      expect(sumPaise(values(amounts))).toBe(total);
      expect(sum(values(amounts))).toBe(total);
    }
  });
  it('adds amounts to the millionth as the backend adds a bill', () => {
    expect(sumMicros(values([0.1, 0.2]))).toBe(0.3);
    expect(sumMicros(values([0.0005, 0.0005]))).toBe(0.001);
    expect(sumPaise(values([0.004, 0.004]))).toBe(0);
  });
  it('rounds to whole paise and millionths and back', () => {
    expect(toPaise(r(19.7784))).toBe(1978);
    expect(fromPaise(18460)).toBe(184.6);
    expect(toMicros(112.00000000000001)).toBe(112_000_000);
    expect(fromMicros(79_920_000)).toBe(79.92);
    // 1.005 is 1.00499999… in binary; whole millionths round it up as a bill would.
    expect(toPaise(r(1.005))).toBe(101);
    expect(Object.is(toPaise(r(-0.004)), 0)).toBe(true);
    expect(toRupees(r(Number.NaN))).toBe(0);
  });

  it('reckons a table of cases exactly', () => {
    const cases: Array<[string, Money, number]> = [
      ['add', add(r(10.05), r(10.05)), 20.1],
      ['sub', sub(r(100.02), add(r(10.05), r(10.05))), 79.92],
      ['sub below zero', sub(r(10), r(10.01)), -0.01],
      ['times a quantity', times(r(89.3), 1), 89.3],
      ['times a pack', times(r(2.25), 10), 22.5],
      ['times a fraction', times(r(33.33), 1.5), 49.995],
      ['percent of', percentOf(r(89.3), 12), 10.716],
      ['percent of, to the paisa', roundToPaise(percentOf(r(89.3), 12)), 10.72],
      ['percent of gross after discount', roundToPaise(percentOf(sub(r(500), r(25)), 5)), 23.75],
      ['divide', divide(r(50), 10), 5],
      ['divide by zero', divide(r(50), 0), 0],
      ['round half a paisa up', roundToPaise(r(100.005)), 100.01],
      ['round below half down', roundToPaise(r(100.016)), 100.02],
      ['floor to the rupee', floorToRupee(r(123.75)), 123],
      ['at least zero', atLeastZero(r(-5)), 0],
      ['at least zero keeps', atLeastZero(r(5)), 5],
    ];
    for (const [name, got, want] of cases) expect([name, got]).toEqual([name, want]);
  });

  it('compares within the tolerances the backend uses', () => {
    const cases: Array<[string, boolean, boolean]> = [
      // A supplier payment may pass the balance by a paisa, not more.
      ['79.93 on a balance of 79.92', exceeds(r(79.93), r(79.92), SETTLE_TOLERANCE), false],
      ['79.94 on a balance of 79.92', exceeds(r(79.94), r(79.92), SETTLE_TOLERANCE), true],
      ['100.02 + 0.01 is 100.03', exceeds(r(100.03), r(100.02), SETTLE_TOLERANCE), false],
      // Patient billing: half a paisa.
      ['500.004 on 500', exceeds(r(500.004), r(500), BILLING_TOLERANCE), false],
      ['500.01 on 500', exceeds(r(500.01), r(500), BILLING_TOLERANCE), true],
      ['499.996 settles 500', fallsShort(r(499.996), r(500), BILLING_TOLERANCE), false],
      ['499.99 is short of 500', fallsShort(r(499.99), r(500), BILLING_TOLERANCE), true],
      // Pharmacy: 0.009.
      ['123.005 on 123', exceeds(r(123.005), r(123), PHARMACY_TOLERANCE), false],
      ['123.01 on 123', exceeds(r(123.01), r(123), PHARMACY_TOLERANCE), true],
      ['equal within', equalWithin(r(0.1 + 0.2), r(0.3)), true],
      ['positive past a paisa', isPositive(r(0.01), SETTLE_TOLERANCE), false],
      ['positive', isPositive(r(0.02), SETTLE_TOLERANCE), true],
      ['negative', isNegative(r(-0.01)), true],
      ['zero within half a paisa', isZero(r(0.004), BILLING_TOLERANCE), true],
    ];
    for (const [name, got, want] of cases) expect([name, got]).toEqual([name, want]);
    expect(compare(r(0.1 + 0.2), r(0.3))).toBe(0);
    expect(compare(r(1), r(2))).toBe(-1);
    expect(ratio(r(25), r(100))).toBe(0.25);
    expect(ratio(r(25), ZERO)).toBe(0);
  });

  it('reads a typed amount, or says why not', () => {
    const cases: Array<[string, number | 'empty' | 'not a number']> = [
      ['100.02', 100.02],
      [' 12 ', 12],
      ['.5', 0.5],
      ['5.', 5],
      ['-3.25', -3.25],
      ['0', 0],
      ['', 'empty'],
      ['   ', 'empty'],
      ['abc', 'not a number'],
      ['1e3', 'not a number'],
      ['0x10', 'not a number'],
      ['1,000', 'not a number'],
      ['Infinity', 'not a number'],
      ['12.3.4', 'not a number'],
    ];
    for (const [text, want] of cases) {
      const parsed = parseMoney(text);
      expect([text, parsed.ok ? parsed.value : parsed.reason]).toEqual([text, want]);
    }
    expect(moneyOrNull('x')).toBe(null);
    expect(moneyOrZero('x')).toBe(0);
    expect(moneyOrNull('10.016')).toBe(10.016);
    expect(paiseOrNull('10.016')).toBe(10.02);
    expect(paiseOrNull('')).toBe(null);
    expect(sameAmount('250.00', r(250))).toBe(true);
    expect(sameAmount('', r(0))).toBe(false);
  });

  it('writes an amount for a field and a share for a report', () => {
    const cases: Array<[Money, string]> = [
      [r(100.02), '100.02'],
      [r(100.016), '100.02'],
      [r(1.005), '1.01'],
      [r(5.5), '5.50'],
      [r(0), '0.00'],
      [r(-5.5), '-5.50'],
      [r(-0.004), '0.00'],
      [r(1234567.8), '1234567.80'],
    ];
    for (const [amount, text] of cases) expect(inputText(amount)).toBe(text);
    expect(inputTextIfPositive(r(0))).toBe('');
    expect(inputTextIfPositive(r(79.92))).toBe('79.92');
    expect(valueText(r(89.3))).toBe('89.3');
    expect(percentText(0.1234)).toBe('12.3%');
    expect(percentText(1)).toBe('100.0%');
    expect(percentText(0)).toBe('0.0%');
  });
});
