import { describe, expect, it } from 'vitest';
import { shortcutPrefix, shortcutTarget } from './moduleShortcuts';

const press = (key: string, mods: Partial<Record<'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey', boolean>> = {}) => ({
  key,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe('module shortcuts', () => {
  const enabled = ['reception', 'lab'];

  it.each([
    [press('1', { ctrlKey: true }), 'reception'],
    [press('2', { ctrlKey: true }), 'lab'],
    [press('2', { metaKey: true }), 'lab'],
    [press('3', { ctrlKey: true }), null],
    [press('0', { ctrlKey: true }), null],
    [press('2'), null],
    [press('1', { ctrlKey: true, shiftKey: true }), null],
    [press('1', { ctrlKey: true, altKey: true }), null],
    [press('1', { metaKey: true, shiftKey: true }), null],
    [press('a', { ctrlKey: true }), null],
    [press('F1', { ctrlKey: true }), null],
  ])('%o → %s', (event, expected) => {
    expect(shortcutTarget(event, enabled)).toBe(expected);
  });

  it('is off with fewer than two enabled modules', () => {
    expect(shortcutTarget(press('1', { ctrlKey: true }), ['pharmacy'])).toBeNull();
    expect(shortcutTarget(press('1', { ctrlKey: true }), [])).toBeNull();
  });

  it.each([
    ['MacIntel', '⌘'],
    ['Linux x86_64', 'Ctrl+'],
    ['Win32', 'Ctrl+'],
  ])('prefix on %s is %s', (platform, prefix) => {
    expect(shortcutPrefix(platform)).toBe(prefix);
  });
});
