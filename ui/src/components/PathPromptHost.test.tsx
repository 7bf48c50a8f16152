import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';

const invokeHost = vi.fn();
vi.mock('../lib/invoke', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../lib/invoke')>()),
  invokeHost: (op: string, args?: Record<string, unknown>) => invokeHost(op, args),
}));

const { usePathPromptStore } = await import('../lib/fileDialogs');
const { PathPromptHost } = await import('./PathPromptHost');

const CSV = [{ name: 'CSV', extensions: ['csv'] }];

afterEach(() => {
  cleanup();
  invokeHost.mockReset();
  vi.restoreAllMocks();
  usePathPromptStore.setState({ request: null });
});

function ask(askBeforeReplacing: boolean) {
  const resolve = vi.fn();
  render(<PathPromptHost />);
  act(() =>
    usePathPromptStore.getState().ask({
      mode: 'save',
      title: 'Export Patients',
      defaultPath: '/home/clinic/patients.csv',
      filters: CSV,
      askBeforeReplacing,
      resolve,
    }),
  );
  return resolve;
}

function typeAndSave(path: string) {
  fireEvent.change(screen.getByLabelText('Save to'), { target: { value: path } });
  fireEvent.click(screen.getByRole('button', { name: 'Save' }));
}

describe('the path field asks before replacing a file', () => {
  it('answers at once for a name not taken, without a question', async () => {
    invokeHost.mockResolvedValue(false);
    const confirm = vi.spyOn(window, 'confirm');
    const resolve = ask(true);
    typeAndSave('/media/usb/new.csv');
    await waitFor(() => expect(resolve).toHaveBeenCalledWith('/media/usb/new.csv', false));
    expect(invokeHost).toHaveBeenCalledWith('path_exists', { path: '/media/usb/new.csv' });
    expect(confirm).not.toHaveBeenCalled();
  });

  it('No keeps the field and its typed path; Yes answers with the file to replace', async () => {
    invokeHost.mockResolvedValue(true);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    const resolve = ask(true);
    typeAndSave('/media/usb/patients old.csv');
    await waitFor(() =>
      expect(confirm).toHaveBeenCalledWith('A file named patients old.csv already exists. Replace it?'),
    );
    await waitFor(() =>
      expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(false),
    );
    expect(resolve).not.toHaveBeenCalled();
    expect((screen.getByLabelText('Save to') as HTMLInputElement).value).toBe('/media/usb/patients old.csv');

    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(resolve).toHaveBeenCalledWith('/media/usb/patients old.csv', true));
    expect(confirm).toHaveBeenCalledTimes(2);
  });

  it('asks nothing where the caller does not replace files (a backup)', async () => {
    const confirm = vi.spyOn(window, 'confirm');
    const resolve = ask(false);
    typeAndSave('/media/usb/taken.csv');
    await waitFor(() => expect(resolve).toHaveBeenCalledWith('/media/usb/taken.csv', false));
    expect(invokeHost).not.toHaveBeenCalled();
    expect(confirm).not.toHaveBeenCalled();
  });
});
