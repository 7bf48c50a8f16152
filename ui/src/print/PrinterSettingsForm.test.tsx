import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { PrinterSettingsForm } from './PrinterSettingsForm';
import { usePrintSettingsStore } from './usePrintSettings';
import { useSessionStore } from '../stores/session';

const stored = () => JSON.parse(localStorage.getItem('kalvix-lite:print-settings:pharmacy') ?? 'null');

beforeEach(() => {
  localStorage.clear();
  usePrintSettingsStore.setState({ module: undefined });
  act(() => useSessionStore.getState().login('pharmacy'));
});

afterEach(() => {
  cleanup();
  act(() => useSessionStore.getState().logout());
});

describe('PrinterSettingsForm', () => {
  it('stores typed numbers at once and restores a blank field on leaving it', () => {
    render(<PrinterSettingsForm />);
    const width = screen.getByLabelText('Paper width (mm)') as HTMLInputElement;
    fireEvent.change(width, { target: { value: '58' } });
    expect(stored().paperWidthMm).toBe(58);
    fireEvent.change(width, { target: { value: '' } });
    expect(width.value).toBe('');
    expect(stored().paperWidthMm).toBe(58);
    fireEvent.blur(width);
    expect(width.value).toBe('58');

    const copies = screen.getByLabelText('Copies') as HTMLInputElement;
    fireEvent.change(copies, { target: { value: '0' } });
    expect(stored().copies).toBe(1);
    fireEvent.blur(copies);
    expect(copies.value).toBe('1');
  });

  it('shows label length only in label mode and the paper controls only for ink/laser', () => {
    render(<PrinterSettingsForm />);
    expect(screen.queryByLabelText('Label length (mm)')).toBeNull();
    fireEvent.click(screen.getByLabelText('This is a label printer (fixed-length labels, not a continuous roll)'));
    expect(stored().labelMode).toBe(true);
    expect(screen.getByLabelText('Label length (mm)')).toBeTruthy();
    expect(screen.queryByLabelText('Paper size')).toBeNull();

    act(() => usePrintSettingsStore.getState().updateSettings({ printerType: 'ink_laser' }));
    expect(stored()).toMatchObject({ printerType: 'ink_laser', labelMode: false, source: 'installation' });
    expect(screen.queryByLabelText('Paper width (mm)')).toBeNull();
    fireEvent.change(screen.getByLabelText('Smallest font size (A4)'), { target: { value: '9' } });
    expect(stored().smallestFontSizePt).toBe(9);
    fireEvent.change(screen.getByLabelText('Paper size'), { target: { value: 'A5' } });
    expect(screen.queryByLabelText('Smallest font size (A4)')).toBeNull();
  });
});
