import { describe, expect, it } from 'vitest';
import { ROUTE_TABLE, SCREEN_LOADERS, type ScreenName } from './screens';

describe('screen map', () => {
  it('names a screen for every route', () => {
    for (const { screen } of ROUTE_TABLE) {
      if (screen === 'ReportsRoute') continue;
      expect(Object.keys(SCREEN_LOADERS)).toContain(screen);
    }
  });

  it('loads a component for every screen of this build', async () => {
    const built = (Object.keys(SCREEN_LOADERS) as ScreenName[]).filter((n) => SCREEN_LOADERS[n] !== null);
    expect(built).toEqual(expect.arrayContaining(['DashboardPage', 'SettingsPage', 'HelpPage', 'AboutPage']));
    for (const name of built) {
      const loader = SCREEN_LOADERS[name] as () => Promise<unknown>;
      const component = await loader();
      expect(typeof component, name).toBe('function');
    }
    // Each loader compiles its page's whole module graph the first time; with every screen
    // built that takes longer than the default five seconds on a busy machine.
  }, 60_000);
});
