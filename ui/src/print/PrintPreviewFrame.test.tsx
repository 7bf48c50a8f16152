import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';

let nativePrint: () => Promise<unknown> = async () => null;
let inWindow = true;
const invoked: string[] = [];

vi.mock('../lib/invoke', async (importOriginal) => {
  const original = await importOriginal<typeof import('../lib/invoke')>();
  return {
    ...original,
    inDesktopWindow: () => inWindow,
    invokeCommand: (name: string) => {
      invoked.push(name);
      return nativePrint();
    },
  };
});

const { PrintPreviewFrame } = await import('./PrintPreviewFrame');
const { printReportPage, reportPageStyle } = await import('./printDocument');
const { DEFAULT_PRINT_SETTINGS, printSheetClass } = await import('./printSettings');
const { useSessionStore } = await import('../stores/session');

afterEach(() => {
  cleanup();
  invoked.length = 0;
  inWindow = true;
  document.head.innerHTML = '';
  localStorage.clear();
  useSessionStore.getState().logout();
  vi.restoreAllMocks();
});

const sheet = (
  <div className={printSheetClass('thermal', 80, '9x11')}>
    <h2 className="pos-bill-title">RPN/2026/08/0007</h2>
  </div>
);

describe('PrintPreviewFrame', () => {
  it('shows the preview and holds one print-only sheet per copy', () => {
    const onClose = vi.fn();
    render(
      <PrintPreviewFrame
        title="RPN/2026/08/0007"
        sheet={sheet}
        settings={{ ...DEFAULT_PRINT_SETTINGS, copies: 3 }}
        onClose={onClose}
      />,
    );
    expect(screen.getByText('Print preview')).toBeTruthy();
    expect(document.querySelectorAll('.pos-bill-print-only .pos-bill-sheet')).toHaveLength(3);
    expect(document.querySelectorAll('.pos-bill-screen-only .pos-bill-sheet')).toHaveLength(1);
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Close print preview');
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['the desktop program prints', async () => null, 0],
    ['falls back to the web view print', async () => Promise.reject('Printing is not available'), 1],
  ])('Print: %s', async (_name, answer, fallbacks) => {
    nativePrint = answer;
    const webPrint = vi.spyOn(window, 'print').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(
      <PrintPreviewFrame
        title="X"
        sheet={sheet}
        settings={{ ...DEFAULT_PRINT_SETTINGS, printerType: 'ink_laser' }}
        onClose={() => {}}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Print' }));
    await waitFor(() => expect(invoked).toEqual(['print_current_window']));
    await waitFor(() => expect(webPrint).toHaveBeenCalledTimes(fallbacks));
    expect(document.getElementById('__kalvix_page_style')?.textContent).toBe(
      '@page { size: A4 portrait; margin: 12mm; }',
    );
  });
});

describe('printing in a browser (kalvix-lite --serve)', () => {
  it.each([
    ['a print view', () => fireEvent.click(screen.getByRole('button', { name: 'Print' }))],
    ['a report page', () => void printReportPage()],
  ])('%s opens the browser print dialog without asking the program', async (_name, print) => {
    inWindow = false;
    // The program would answer, having no window to print, and print nothing.
    nativePrint = async () => null;
    const webPrint = vi.spyOn(window, 'print').mockImplementation(() => {});
    render(<PrintPreviewFrame title="X" sheet={sheet} settings={DEFAULT_PRINT_SETTINGS} onClose={() => {}} />);
    print();
    await waitFor(() => expect(webPrint).toHaveBeenCalledTimes(1));
    expect(invoked).toEqual([]);
  });
});

describe('printReportPage', () => {
  it('replaces the page styles with the A4 report rule of the signed-in module', async () => {
    nativePrint = async () => null;
    useSessionStore.getState().login('lab');
    localStorage.setItem('kalvix-lite:print-settings:lab', JSON.stringify({ smallestFontSizePt: 9, paperSize: 'A5' }));
    const old = document.createElement('style');
    old.id = '__kalvix_page_style';
    document.head.appendChild(old);
    await printReportPage();
    expect(document.getElementById('__kalvix_page_style')).toBeNull();
    expect(document.querySelectorAll('#__kalvix_report_page_style')).toHaveLength(1);
    // Taken as A4 whatever the stored paper, so the font choice applies.
    expect(document.getElementById('__kalvix_report_page_style')?.textContent).toBe(
      '@page { size: A4 portrait; margin: 12mm; } @media print { .print-page { zoom: 1.2; } }',
    );
    expect(invoked).toEqual(['print_current_window']);
  });

  it.each([
    [null, null, '@page { size: A4 portrait; margin: 12mm; }'],
    ['reception', '{broken', '@page { size: A4 portrait; margin: 12mm; }'],
    [
      'reception',
      JSON.stringify({ smallestFontSizePt: 20 }),
      `@page { size: A4 portrait; margin: 12mm; } @media print { .print-page { zoom: ${14 / 7.5}; } }`,
    ],
  ])('module %s with stored %s', (module, stored, style) => {
    if (stored) localStorage.setItem(`kalvix-lite:print-settings:${module ?? 'default'}`, stored);
    expect(reportPageStyle(module)).toBe(style);
  });
});
