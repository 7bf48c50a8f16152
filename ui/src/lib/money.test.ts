import { describe, expect, it } from 'vitest';
import { fromMicros, fromPaise, sumMicros, sumPaise, toMicros, toPaise } from './money';

describe('money on the screens', () => {
  it('adds amounts to the paisa, whatever floating point makes of them', () => {
    const cases: Array<[number[], number]> = [
      [[0.1, 0.2], 0.3],
      [[10.05, 10.05, 79.92], 100.02],
      [[333.33, 333.33, 333.34], 1000],
      [[100.8, -0.1, 0.3], 101],
      [[], 0],
    ];
    for (const [amounts, total] of cases) expect(sumPaise(amounts)).toBe(total);
  });
  it('adds amounts to the millionth as the backend adds a bill', () => {
    expect(sumMicros([0.1, 0.2])).toBe(0.3);
    expect(sumMicros([0.0005, 0.0005])).toBe(0.001);
  });
  it('rounds to whole paise and millionths and back', () => {
    expect(toPaise(19.7784)).toBe(1978);
    expect(fromPaise(18460)).toBe(184.6);
    expect(toMicros(112.00000000000001)).toBe(112_000_000);
    expect(fromMicros(79_920_000)).toBe(79.92);
  });
});
