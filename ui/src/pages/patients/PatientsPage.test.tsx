import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { PatientsPage } from './PatientsPage';

afterEach(() => {
  cleanup();
  delete window.__KALVIX_NATIVE__;
});

const patient = (id: string, name: string) => ({
  id,
  name,
  legalName: name,
  mrn: `P-${id}`,
  phone: '9848012345',
  abhaId: null,
  age: null,
  sex: null,
  address: null,
  recordType: 'registered',
});

/** A bridge whose list_patients answers wait until the test releases them, by search text. */
function deferredBridge() {
  const pending = new Map<string | null, (value: unknown) => void>();
  const invoke = vi.fn((name: string, args: Record<string, unknown>) => {
    if (name !== 'list_patients') return Promise.resolve(null);
    return new Promise((resolve) => pending.set(args.search as string | null, resolve));
  });
  window.__KALVIX_NATIVE__ = { invoke, host: vi.fn() };
  return {
    release: async (search: string | null, list: unknown[]) => {
      await waitFor(() => expect(pending.has(search)).toBe(true));
      await act(async () => pending.get(search)!(list));
    },
  };
}

describe('as-you-type patient search', () => {
  it('the patients page shows the answer to the latest keystroke, not a late older one', async () => {
    const bridge = deferredBridge();
    render(<PatientsPage />);
    await bridge.release(null, [patient('1', 'Ramesh'), patient('2', 'Rani')]);
    await screen.findByText('Ramesh');

    const input = screen.getByLabelText('Search patients');
    fireEvent.change(input, { target: { value: 'r' } });
    fireEvent.change(input, { target: { value: 'ram' } });
    // "ram" answers first; the slower answer for "r" arrives afterwards and must be dropped.
    await bridge.release('ram', [patient('1', 'Ramesh')]);
    await bridge.release('r', [patient('1', 'Ramesh'), patient('2', 'Rani'), patient('3', 'Ravi')]);
    await screen.findByText('1 patient');
    expect(screen.queryByText('Ravi')).toBeNull();
    expect(screen.queryByText('Rani')).toBeNull();
  });
});
