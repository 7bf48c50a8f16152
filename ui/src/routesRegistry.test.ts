import { describe, expect, it } from 'vitest';
import { findExport } from './routesRegistry';

describe('screen registry', () => {
  it('finds screens by their exported name', () => {
    expect(typeof findExport('SettingsPage')).toBe('function');
    expect(typeof findExport('NotAvailablePage')).toBe('function');
  });

  it('answers undefined for a screen that is not built', () => {
    expect(findExport('NoSuchScreenAnywhere')).toBeUndefined();
  });
});
