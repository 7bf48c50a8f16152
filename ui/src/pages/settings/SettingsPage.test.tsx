import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSessionStore } from '../../stores/session';

const invokeCommand = vi.fn();
vi.mock('../../lib/invoke', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/invoke')>()),
  invokeCommand: (name: string, args?: Record<string, unknown>) => invokeCommand(name, args),
}));

const { SettingsPage } = await import('./SettingsPage');

function renderSettings(module: string, tab?: string) {
  useSessionStore.getState().login(module);
  return render(
    <MemoryRouter initialEntries={[{ pathname: '/settings', state: tab ? { tab } : null }]}>
      <SettingsPage />
    </MemoryRouter>,
  );
}

async function tabNames() {
  const list = await screen.findByRole('tablist', { name: 'Settings' });
  return Array.from(list.querySelectorAll('[role="tab"]')).map((t) => t.textContent?.trim());
}

describe('SettingsPage frame', () => {
  beforeEach(() => {
    invokeCommand.mockReset();
    invokeCommand.mockImplementation(async (name: string) => {
      if (name === 'get_lan_sync_status') return { configured: false };
      if (name === 'get_enabled_modules') return ['reception', 'pharmacy'];
      if (name === 'list_database_backups') return [];
      throw `unexpected ${name}`;
    });
  });
  afterEach(() => {
    cleanup();
    useSessionStore.getState().logout();
    localStorage.clear();
  });

  it('shows the loading line until the sync status answers, and its failure in the strip', async () => {
    let fail: (reason: string) => void = () => {};
    invokeCommand.mockImplementation(
      (name: string) =>
        new Promise((_, reject) => {
          if (name === 'get_lan_sync_status') fail = reject;
        }),
    );
    renderSettings('reception');
    expect(screen.getByText('Loading settings')).toBeTruthy();
    fail('database is locked');
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'database is locked');
    expect(screen.getByRole('heading', { name: 'Organisation details' })).toBeTruthy();
  });

  it('the reports module sees only Printer, and only its Reports printer sub-tab', async () => {
    renderSettings('reports');
    expect(await tabNames()).toEqual(['Printer']);
    const sub = screen.getByRole('tablist', { name: 'Printer' });
    expect(sub.textContent).toBe('Reports printer');
    expect(screen.queryByRole('heading', { name: 'Billing printer' })).toBeNull();
  });

  it('a hand-off to Backup & Restore draws its body for the reports module although no button shows it', async () => {
    renderSettings('reports', 'backup');
    expect(await tabNames()).toEqual(['Printer']);
    expect(await screen.findByRole('heading', { name: 'Backup & Restore' })).toBeTruthy();
  });

  it('a lab setup hand-off for the pharmacy selects Lab Setup but draws no body', async () => {
    renderSettings('pharmacy', 'manage_usg_tests');
    expect(await tabNames()).toEqual([
      'Organisation',
      'Printer',
      'Import Old Data',
      'Backup & Restore',
      'Export Data',
      'Reset Data',
      'Admin',
    ]);
    expect(screen.queryByRole('tab', { selected: true })).toBeNull();
    expect(screen.queryByText('Not available yet')).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Organisation details' })).toBeNull();
  });

  it('the Admin tab offers to enable Lab and to disable Reception, never the signed-in Pharmacy', async () => {
    renderSettings('pharmacy', 'admin');
    expect(await screen.findByText('This computer can log into: Reception, Pharmacy.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Enable Lab' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Disable Reception' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Disable Pharmacy' })).toBeNull();
    await waitFor(() => expect(screen.getByText('Pharmacy')).toBeTruthy());
  });
});
