import { afterEach, describe, expect, it, vi } from 'vitest';

async function freshThemeModule() {
  vi.resetModules();
  return import('./theme');
}

describe('theme store', () => {
  afterEach(() => {
    localStorage.clear();
    document.documentElement.classList.remove('dark');
  });

  it.each([
    [null, 'light', false],
    [JSON.stringify({ state: { theme: 'dark' }, version: 1 }), 'dark', true],
    [JSON.stringify({ state: { theme: 'light' }, version: 1 }), 'light', false],
    [JSON.stringify({ state: { theme: 'sepia' }, version: 1 }), 'light', false],
    ['not json', 'light', false],
  ])('stored %s applies %s before any render', async (stored, theme, dark) => {
    if (stored !== null) localStorage.setItem('kalvix-lite-theme', stored);
    const { useThemeStore } = await freshThemeModule();
    expect(useThemeStore.getState().theme).toBe(theme);
    expect(document.documentElement.classList.contains('dark')).toBe(dark);
  });

  it('toggle switches the class and persists the choice', async () => {
    const { useThemeStore } = await freshThemeModule();
    useThemeStore.getState().toggle();
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(JSON.parse(localStorage.getItem('kalvix-lite-theme')!).state.theme).toBe('dark');
    useThemeStore.getState().setTheme('light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });
});
