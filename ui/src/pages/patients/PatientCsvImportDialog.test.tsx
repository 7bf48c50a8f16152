import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { hearMovesBeforeTheRouter } from '../../lib/useLeaveQuestion';
import { PatientCsvImportDialog } from './PatientCsvImportDialog';

// As the app does before its router listens.
hearMovesBeforeTheRouter();

afterEach(() => {
  cleanup();
  delete window.__KALVIX_NATIVE__;
});

const STOPPED =
  'The import stopped at row 2 of 2 because another program kept the database busy: the 1 patient imported from the rows before it are kept. Import only the rows from row 2 on, or those patients will be registered twice.';

/** The dialog with a two-row file chosen and Import pressed; the command waits for the test. */
async function importTwoRows() {
  let settle: { resolve: (value: unknown) => void; reject: (reason: unknown) => void } | null = null;
  const invoke = vi.fn((name: string) =>
    name === 'import_patients_csv'
      ? new Promise((resolve, reject) => (settle = { resolve, reject }))
      : Promise.resolve(null),
  );
  window.__KALVIX_NATIVE__ = { invoke, host: vi.fn() };
  const onClose = vi.fn();
  const onImported = vi.fn();
  render(<PatientCsvImportDialog onClose={onClose} onImported={onImported} />);
  const dialog = screen.getByRole('dialog', { name: 'Import patients' });
  // The Part names no control to focus: the dialog opens on its first, the file chooser.
  expect(document.activeElement).toBe(screen.getByRole('button', { name: /Choose a CSV file/ }));
  const file = new File(['Name,Phone\nRavi,9840011111\nSita,9840022222\n'], 'patients.csv', { type: 'text/csv' });
  fireEvent.change(screen.getByLabelText('CSV file'), { target: { files: [file] } });
  fireEvent.click(await screen.findByRole('button', { name: 'Import 2 patients' }));
  await screen.findByText(
    'The import runs on to the last row of the file; this dialog can be closed once it has finished.',
  );
  await waitFor(() => expect(settle).not.toBeNull());
  return { dialog, onClose, onImported, settle: settle! };
}

describe('a patient import while it runs', () => {
  it('offers no way to close until it has finished, then says what it did', async () => {
    const { dialog, onClose, onImported, settle } = await importTwoRows();
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    expect(screen.getByRole('button', { name: /Click to choose a different file/ })).toHaveProperty('disabled', true);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.mouseDown(dialog.parentElement!);
    expect(onClose).not.toHaveBeenCalled();

    await act(async () =>
      settle.resolve({
        imported: 2,
        skipped: 0,
        rows: [
          { rowNumber: 1, imported: true, reason: null, mrn: 'P-000001' },
          { rowNumber: 2, imported: true, reason: null, mrn: 'P-000002' },
        ],
      }),
    );
    await screen.findByText('Imported 2 of 2 rows.');
    expect(onImported).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(/The import runs on/)).toBeNull();
    expect(screen.getAllByRole('button', { name: 'Close' })).toHaveLength(2);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('stopped part way, it says where and the page behind shows the patients it kept', async () => {
    const { onImported, settle } = await importTwoRows();
    await act(async () => settle.reject(STOPPED));
    await screen.findByText(STOPPED);
    expect(onImported).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(/The import runs on/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
  });
});

describe('leaving the page while an import runs', () => {
  const unload = () => {
    const event = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  };
  const question = () => screen.queryByRole('dialog', { name: 'Leave while the import runs?' });
  const done = { imported: 2, skipped: 0, rows: [] };

  it('asks the browser before a reload only while the import runs', async () => {
    expect(unload()).toBe(false);
    const { settle } = await importTwoRows();
    expect(unload()).toBe(true);
    await act(async () => settle.resolve(done));
    await screen.findByText('Imported 2 of 2 rows.');
    expect(unload()).toBe(false);
  });

  it('holds a move back until it is answered: Stay keeps the page, Leave makes the move', async () => {
    window.history.replaceState({ idx: 0 }, '', '#/dashboard');
    window.history.pushState({ idx: 1 }, '', '#/patients');
    // What the router would hear: nothing while the question holds the move. It listens
    // without capture, added after the app's first listener, as in the app.
    const router = vi.fn();
    window.addEventListener('popstate', router);
    try {
      const { settle } = await importTwoRows();
      window.history.back();
      await waitFor(() => expect(question()).not.toBeNull());
      await waitFor(() => expect(window.location.hash).toBe('#/patients'));
      expect(router).not.toHaveBeenCalled();
      fireEvent.click(screen.getByRole('button', { name: 'Stay on This Page' }));
      expect(question()).toBeNull();
      expect(window.location.hash).toBe('#/patients');

      window.history.back();
      await waitFor(() => expect(question()).not.toBeNull());
      fireEvent.click(screen.getByRole('button', { name: 'Leave' }));
      await waitFor(() => expect(window.location.hash).toBe('#/dashboard'));
      expect(router).toHaveBeenCalledTimes(1);
      await act(async () => settle.resolve(done));
    } finally {
      window.removeEventListener('popstate', router);
    }
  });
});
