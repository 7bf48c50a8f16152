import { describe, expect, it } from 'vitest';
import { isPrintShortcut } from './printShortcut';

describe('isPrintShortcut', () => {
  const press = (key: string, mods: string, code = `Key${key.toUpperCase()}`) => ({
    key,
    code,
    ctrlKey: mods.includes('ctrl'),
    metaKey: mods.includes('meta'),
    altKey: mods.includes('alt'),
  });
  it.each([
    [press('p', 'ctrl'), true],
    [press('P', 'ctrl'), true],
    [press('p', 'meta'), true],
    [press('p', ''), false],
    [press('p', 'ctrl alt'), false],
    [press('o', 'ctrl'), false],
    // Dvorak: the letter typed counts, not the key's place.
    [press('p', 'ctrl', 'KeyR'), true],
    [press('l', 'ctrl', 'KeyP'), false],
    // Devanagari (InScript): the key in P's place.
    [press('ज', 'ctrl', 'KeyP'), true],
    [press('ब', 'ctrl', 'KeyY'), false],
  ])('%j → %s', (event, expected) => {
    expect(isPrintShortcut(event)).toBe(expected);
  });
});
