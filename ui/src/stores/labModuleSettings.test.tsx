import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import { LAB_MODULE_SETTINGS_KEY, loadLabModuleSettings, useLabModuleSettings } from './labModuleSettings';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('lab module switches', () => {
  it.each([
    ['nothing stored', null, { lab: true, xray: true, usg: true }],
    ['unreadable JSON', '{nope', { lab: true, xray: true, usg: true }],
    ['a list', '[false]', { lab: true, xray: true, usg: true }],
    ['one switch off', '{"xray":false}', { lab: true, xray: false, usg: true }],
  ])('%s reads as %j', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(LAB_MODULE_SETTINGS_KEY, stored);
    expect(loadLabModuleSettings()).toEqual(expected);
  });

  it('saveSettings stores the record and every other user of the hook follows', () => {
    const first = renderHook(() => useLabModuleSettings());
    const second = renderHook(() => useLabModuleSettings());
    act(() => first.result.current.saveSettings({ lab: true, xray: false, usg: true }));
    expect(JSON.parse(localStorage.getItem(LAB_MODULE_SETTINGS_KEY)!)).toEqual({ lab: true, xray: false, usg: true });
    expect(first.result.current.settings.xray).toBe(false);
    expect(second.result.current.settings.xray).toBe(false);
  });
});
