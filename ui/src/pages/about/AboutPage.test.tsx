import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';

let versionAnswer: () => Promise<unknown> = () => new Promise(() => {});
const hostCalls: string[] = [];

vi.mock('../../lib/invoke', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../lib/invoke')>();
  return {
    ...original,
    invokeHost: (op: string) => {
      hostCalls.push(op);
      if (op === 'app_version') return versionAnswer();
      if (op === 'update_check') return new Promise(() => {});
      return Promise.resolve(null);
    },
    invokeCommand: () => new Promise(() => {}),
  };
});

const { AboutPage } = await import('./AboutPage');
const { useUpdaterStore } = await import('../../components/update/updaterStore');
const { useEulaStore } = await import('../../stores/eula');

const update = { version: '1.8.0', currentVersion: '1.7.3', date: null, body: null, rawJson: {} };

beforeEach(() => {
  hostCalls.length = 0;
  versionAnswer = () => new Promise(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  useUpdaterStore.setState({ state: { status: 'idle' }, busy: false });
  useEulaStore.setState({ status: 'required', record: null });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const pill = () => document.querySelector('.about-hero__version')?.textContent;
const updateLine = () => document.querySelector('.about-hero__update')?.textContent;

describe('AboutPage', () => {
  it.each<[string, () => Promise<unknown>, string]>([
    ['not known yet', () => new Promise(() => {}), 'Version …'],
    ['known', () => Promise.resolve('1.7.3'), 'Version 1.7.3'],
    ['not told by the framework', () => Promise.reject('no package information'), 'Version —'],
  ])('the version pill when the version is %s', async (_name, answer, expected) => {
    versionAnswer = answer;
    await act(async () => {
      render(<AboutPage />);
    });
    expect(pill()).toBe(expected);
  });

  it.each([
    [{ status: 'checking' }, ' Checking for updates...'],
    [{ status: 'up-to-date' }, ' Kalvix Lite is up to date'],
    [
      { status: 'check-failed', message: 'Something went wrong while updating. Please try again later.' },
      ' Something went wrong while updating. Please try again later.',
    ],
    [{ status: 'available', update, mandatory: false }, 'Version 1.8.0 is available.'],
    [{ status: 'idle' }, ' Check for updates'],
    [{ status: 'backing-up', update, mandatory: false }, ''],
    [{ status: 'restarting' }, ''],
  ] as const)('the update line in %j', (state, expected) => {
    useUpdaterStore.setState({ state: state as never });
    render(<AboutPage />);
    expect(updateLine()).toBe(expected);
  });

  it('checks for updates on demand only from idle', () => {
    render(<AboutPage />);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(hostCalls).toContain('update_check');
    expect(useUpdaterStore.getState().state.status).toBe('checking');
  });

  it('shows the recorded acceptance, or that none was found', () => {
    render(<AboutPage />);
    const card = () => screen.getByText('Agreement accepted').closest('.about-card')!;
    expect(card().textContent).toContain('Not recorded');
    expect(card().textContent).toContain('No acceptance record was found.');
    cleanup();

    useEulaStore.setState({
      status: 'accepted',
      record: {
        eulaVersion: '1.0',
        acceptedAt: '2026-08-05T09:00:00.000Z',
        appVersion: '1.7.3',
        installationId: null,
        accepted: true,
      },
    });
    render(<AboutPage />);
    expect(card().textContent).toContain('Version 1.0');
    expect(card().textContent).not.toContain('Not recorded');
  });

  it('opens the agreement with the close button focused, and Escape closes it', () => {
    render(<AboutPage />);
    expect(screen.getByText('Version 1.0 · Effective 3 August 2026')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /View End User Licence Agreement/ }));
    const dialog = screen.getByRole('dialog');
    expect(dialog.getAttribute('aria-labelledby')).toBe('about-eula-title');
    expect(document.getElementById('about-eula-title')?.textContent).toBe('End User Licence Agreement');
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Close the agreement');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
