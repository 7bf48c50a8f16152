import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { UpdateDialog } from './UpdateDialog';
import type { UpdateState } from './updaterStore';

const update = {
  version: '1.8.0',
  currentVersion: '1.7.3',
  date: null,
  body: '  Faster billing.\nNew reports.  ',
  rawJson: {},
};

afterEach(cleanup);

function show(state: UpdateState) {
  const onDismiss = vi.fn();
  const onDownloadAndInstall = vi.fn();
  render(<UpdateDialog state={state} busy={false} onDismiss={onDismiss} onDownloadAndInstall={onDownloadAndInstall} />);
  return { onDismiss, onDownloadAndInstall };
}

describe('UpdateDialog', () => {
  it.each<[string, UpdateState]>([
    ['idle', { status: 'idle' }],
    ['checking', { status: 'checking' }],
    ['up-to-date', { status: 'up-to-date' }],
    // The About page reports a failed check; the dialog stays out of the way.
    [
      'check-failed',
      { status: 'check-failed', message: 'Something went wrong while updating. Please try again later.' },
    ],
  ])('is hidden while %s', (_name, state) => {
    show(state);
    expect(document.body.textContent).toBe('');
  });

  it('offers an optional update with its notes, and can be put off', () => {
    const { onDismiss, onDownloadAndInstall } = show({ status: 'available', update, mandatory: false });
    expect(screen.getByText('Update available')).toBeTruthy();
    expect(screen.getByRole('heading').textContent).toBe('Kalvix Lite 1.8.0');
    expect(document.querySelector('.k-update__notes')?.textContent).toBe('Faster billing.\nNew reports.');
    fireEvent.click(screen.getByRole('button', { name: 'Download and install' }));
    expect(onDownloadAndInstall).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getAllByRole('button', { name: 'Remind me later' })[0]);
    fireEvent.mouseDown(document.querySelector('.k-modal')!);
    expect(onDismiss).toHaveBeenCalledTimes(2);
  });

  it('a required update that failed can only be tried again', () => {
    const { onDismiss } = show({ status: 'update-failed', update, mandatory: true, message: 'Boom.' });
    expect(screen.getByText('Required update')).toBeTruthy();
    expect(
      screen.getByText("This update is required. Kalvix Lite can't be used further until it's installed."),
    ).toBeTruthy();
    expect(screen.getByText('Boom.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Remind me later' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
    fireEvent.mouseDown(document.querySelector('.k-modal')!);
    expect(onDismiss).not.toHaveBeenCalled();
  });

  it.each([
    [{ downloadedBytes: 1536, totalBytes: 1048576 }, '1.5 KB of 1.0 MB', true],
    [{ downloadedBytes: 1536, totalBytes: null }, '1.5 KB downloaded', false],
  ])('shows download progress %j', (progress, line, bar) => {
    show({ status: 'downloading', update, mandatory: false, progress });
    expect(screen.getByText('Downloading update...')).toBeTruthy();
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.queryByRole('progressbar') !== null).toBe(bar);
    const button = screen.getByRole('button', { name: /Download and install/ }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    // Not dismissible while working.
    expect(screen.queryByRole('button', { name: 'Remind me later' })).toBeNull();
  });

  it('says it is backing up, then restarting', () => {
    show({ status: 'backing-up', update, mandatory: false });
    expect(screen.getByText('Backing up your data before updating...')).toBeTruthy();
    cleanup();
    show({ status: 'restarting' });
    expect(screen.getByText('Restarting Kalvix Lite...')).toBeTruthy();
  });
});
