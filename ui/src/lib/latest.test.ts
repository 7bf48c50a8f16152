import { describe, expect, it } from 'vitest';
import { createLatestGate } from './latest';

describe('createLatestGate', () => {
  it('keeps only the latest request current, whatever order the answers come in', async () => {
    const gate = createLatestGate();
    const shown: string[] = [];
    const request = (text: string, delay: number) => {
      const isLatest = gate.begin();
      return new Promise<void>((resolve) =>
        setTimeout(() => {
          if (isLatest()) shown.push(text);
          resolve();
        }, delay),
      );
    };
    // "r" answers last, after "ra" and "ram" were typed.
    await Promise.all([request('r', 30), request('ra', 20), request('ram', 5)]);
    expect(shown).toEqual(['ram']);
  });
});
