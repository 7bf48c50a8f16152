import { printCurrentWindow } from '../lib/commands/ui';
import { inDesktopWindow } from '../lib/invoke';
import { useSessionStore } from '../stores/session';
import {
  DEFAULT_PRINT_SETTINGS,
  LABEL_HEIGHT_MAX_MM,
  LABEL_HEIGHT_MIN_MM,
  LABEL_MARGIN_MM,
  fontZoom,
  pageStyleFor,
  readStoredPrintSettings,
  type PrintSettings,
} from './printSettings';
import { holdWholeForPrint, prepareForPrint, releaseHold, releaseHoldOnNextInput } from './printingNow';
import { restoreThermalLabels, splitThermalLabels } from './thermalLabels';
import './print.css';

export const PAGE_STYLE_ID = '__kalvix_page_style';
export const REPORT_PAGE_STYLE_ID = '__kalvix_report_page_style';

function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof window.requestAnimationFrame === 'function') {
      window.requestAnimationFrame(() => resolve());
    } else {
      setTimeout(resolve, 16);
    }
  });
}

function installStyle(id: string, text: string): void {
  const style = document.createElement('style');
  style.id = id;
  style.textContent = text;
  document.head.appendChild(style);
}

function removeStyle(id: string): void {
  document.getElementById(id)?.remove();
}

/**
 * Prints the window through the desktop program, or the web view's own print when it can't.
 * A browser on `kalvix-lite --serve` prints with its own print dialog: the program has no
 * window there to print.
 */
async function printWindow(): Promise<void> {
  if (!inDesktopWindow()) {
    window.print();
    return;
  }
  try {
    await printCurrentWindow();
  } catch (err) {
    console.warn('Native print unavailable, using the web view print:', err);
    window.print();
  }
}

/**
 * Usable label height: the label length less the top and bottom page margins. Measured from
 * the clamped length as entered, not the whole millimetres of the page rule.
 */
export function usableLabelHeightMm(labelHeightMm: unknown): number {
  const length =
    typeof labelHeightMm === 'number' && Number.isFinite(labelHeightMm)
      ? Math.min(LABEL_HEIGHT_MAX_MM, Math.max(LABEL_HEIGHT_MIN_MM, labelHeightMm))
      : 40;
  return Math.max(1, length - 2 * LABEL_MARGIN_MM);
}

/** Installs the page style and the label split for these settings (no printing). */
export function preparePrint(settings: PrintSettings = DEFAULT_PRINT_SETTINGS): void {
  removeStyle(PAGE_STYLE_ID);
  installStyle(PAGE_STYLE_ID, pageStyleFor(settings));

  const containers = Array.from(document.querySelectorAll<HTMLElement>('.pos-bill-print-only'));
  const splitting = settings.printerType === 'thermal' && settings.labelMode;
  for (const container of containers) {
    if (!splitting) {
      restoreThermalLabels(container);
      continue;
    }
    // The print-only copies are hidden on screen; show them invisibly so they can be measured.
    const display = container.style.getPropertyValue('display');
    const visibility = container.style.getPropertyValue('visibility');
    container.style.setProperty('display', 'block');
    container.style.setProperty('visibility', 'hidden');
    try {
      splitThermalLabels(container, usableLabelHeightMm(settings.labelHeightMm));
    } finally {
      if (display) container.style.setProperty('display', display);
      else container.style.removeProperty('display');
      if (visibility) container.style.setProperty('visibility', visibility);
      else container.style.removeProperty('visibility');
    }
  }
}

export async function printDocument(settings: PrintSettings = DEFAULT_PRINT_SETTINGS): Promise<void> {
  preparePrint(settings);
  await nextFrame();
  await printWindow();
}

/** The page rule of a period report for the signed-in module's smallest-font choice. */
export function reportPageStyle(module: string | null): string {
  const stored = readStoredPrintSettings(module);
  const zoom = fontZoom({ ...stored, printerType: 'ink_laser', paperSize: 'A4' });
  let text = '@page { size: A4 portrait; margin: 12mm; }';
  if (zoom !== 1) text += ` @media print { .print-page { zoom: ${zoom}; } }`;
  return text;
}

/**
 * Prints the report screen's `print-page` element on A4 (the user may save it as a PDF). Its
 * registers read a page at a time read the rest, each page drawn as it comes, and its lists, laid
 * out on screen as they are scrolled to, are laid out whole first: when the print is asked for,
 * every row is on the page. A register that cannot be read whole fails the print (nothing printed).
 */
export async function printReportPage(): Promise<void> {
  await prepareForPrint();
  holdWholeForPrint();
  try {
    removeStyle(PAGE_STYLE_ID);
    removeStyle(REPORT_PAGE_STYLE_ID);
    const module = useSessionStore.getState().user?.username ?? null;
    installStyle(REPORT_PAGE_STYLE_ID, reportPageStyle(module));
    await nextFrame();
    await printWindow();
  } finally {
    // The browser's print returns once it is over; the desktop window's goes on after the call.
    if (inDesktopWindow()) releaseHoldOnNextInput();
    else releaseHold();
  }
}
