// Print settings of one module on this computer, and the page style each printer needs.

export type PrinterType = 'thermal' | 'ink_laser' | 'dot_matrix';
export type PaperSize = 'A3' | 'A4' | 'A5' | 'Letter' | 'Legal';
export type Orientation = 'portrait' | 'landscape';
export type FormWidth = '9x11' | '15x12' | '6x12';
export type LetterheadMode = 'custom' | 'preprinted';

export interface PrintSettings {
  id: null;
  orgId: string;
  facilityId: string | null;
  printerType: PrinterType;
  paperWidthMm: number;
  labelMode: boolean;
  labelHeightMm: number;
  autoCut: boolean;
  paperSize: PaperSize;
  smallestFontSizePt: number;
  orientation: Orientation;
  formWidth: FormWidth;
  useCarbonCopy: boolean;
  copies: number;
  hideNumberPrefix: boolean;
  letterheadMode: LetterheadMode;
  preprintedTopMarginMm: number;
  preprintedBottomMarginMm: number;
  headerLines: string[];
  footerLines: string[];
  source: string;
}

export const DEFAULT_PRINT_SETTINGS: PrintSettings = {
  id: null,
  orgId: 'local',
  facilityId: null,
  printerType: 'thermal',
  paperWidthMm: 80,
  labelMode: false,
  labelHeightMm: 40,
  autoCut: true,
  paperSize: 'A4',
  smallestFontSizePt: 7.5,
  orientation: 'portrait',
  formWidth: '9x11',
  useCarbonCopy: false,
  copies: 1,
  hideNumberPrefix: false,
  letterheadMode: 'custom',
  preprintedTopMarginMm: 24,
  preprintedBottomMarginMm: 18,
  headerLines: ['', '', '', ''],
  footerLines: ['Thank you', ''],
  source: 'installation',
};

export const PRINT_SETTINGS_KEY_PREFIX = 'kalvix-lite:print-settings:';
export const DEFAULT_PRINT_MODULE = 'default';

export const LABEL_HEIGHT_MIN_MM = 20;
export const LABEL_HEIGHT_MAX_MM = 300;
export const LABEL_MARGIN_MM = 3;
const BASE_FONT_PT = 7.5;

export function printSettingsKey(module: string | null | undefined): string {
  return PRINT_SETTINGS_KEY_PREFIX + (module || DEFAULT_PRINT_MODULE);
}

/** Lab and reports print full pages; every other module (and nobody) a thermal receipt. */
export function defaultPrinterTypeFor(module: string | null | undefined): PrinterType {
  return module === 'lab' || module === 'reports' ? 'ink_laser' : 'thermal';
}

export function defaultPrintSettingsFor(module: string | null | undefined): PrintSettings {
  return {
    ...DEFAULT_PRINT_SETTINGS,
    headerLines: [...DEFAULT_PRINT_SETTINGS.headerLines],
    footerLines: [...DEFAULT_PRINT_SETTINGS.footerLines],
    printerType: defaultPrinterTypeFor(module),
  };
}

export function headerLineLimit(printerType: PrinterType | undefined): number {
  return printerType === 'thermal' ? 32 : 120;
}

export function footerLineLimit(printerType: PrinterType | undefined): number {
  return printerType === 'thermal' ? 48 : 180;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

function fixedLines(lines: unknown, count: number, limit: number): string[] {
  const source = Array.isArray(lines) ? lines : [];
  const out: string[] = [];
  for (let i = 0; i < count; i += 1) {
    const line = source[i];
    out.push(typeof line === 'string' ? line.slice(0, limit) : '');
  }
  return out;
}

function marginMm(value: unknown, fallback: number): number {
  return isFiniteNumber(value) ? clamp(Math.round(value), 0, 60) : fallback;
}

export function normalizePrintSettings(settings: PrintSettings): PrintSettings {
  const thermal = settings.printerType === 'thermal';
  return {
    ...settings,
    letterheadMode: thermal ? 'custom' : settings.letterheadMode,
    preprintedTopMarginMm: marginMm(settings.preprintedTopMarginMm, 24),
    preprintedBottomMarginMm: marginMm(settings.preprintedBottomMarginMm, 18),
    smallestFontSizePt: isFiniteNumber(settings.smallestFontSizePt)
      ? clamp(settings.smallestFontSizePt, 6, 14)
      : BASE_FONT_PT,
    labelMode: thermal ? Boolean(settings.labelMode) : false,
    headerLines: fixedLines(settings.headerLines, 4, headerLineLimit(settings.printerType)),
    footerLines: fixedLines(settings.footerLines, 2, footerLineLimit(settings.printerType)),
  };
}

export function printsLetterhead(settings: Pick<PrintSettings, 'printerType' | 'letterheadMode'>): boolean {
  return settings.printerType === 'thermal' || settings.letterheadMode !== 'preprinted';
}

/** The header and footer lines a sheet prints: none on preprinted paper, blank lines dropped. */
export function letterheadLines(
  settings: Pick<PrintSettings, 'printerType' | 'letterheadMode' | 'headerLines' | 'footerLines'>,
): { headerLines: string[]; footerLines: string[] } {
  if (!printsLetterhead(settings)) return { headerLines: [], footerLines: [] };
  return {
    headerLines: settings.headerLines.filter((l) => l.trim()),
    footerLines: settings.footerLines.filter((l) => l.trim()),
  };
}

/** How many copies a print makes: a whole number, at least one. */
export function printCopies(settings: Pick<PrintSettings, 'copies'>): number {
  return Math.max(1, Math.trunc(Number.isFinite(settings.copies) ? settings.copies : 1));
}

export function fontZoom(settings: Pick<PrintSettings, 'printerType' | 'paperSize' | 'smallestFontSizePt'>): number {
  if (settings.printerType !== 'ink_laser') return 1;
  if ((settings.paperSize || 'A4') !== 'A4') return 1;
  const size = isFiniteNumber(settings.smallestFontSizePt) ? clamp(settings.smallestFontSizePt, 6, 14) : BASE_FONT_PT;
  return size / BASE_FONT_PT;
}

/** Label length clamped to what a label printer takes, whole millimetres. */
export function clampedLabelHeightMm(labelHeightMm: unknown): number {
  if (!isFiniteNumber(labelHeightMm)) return 40;
  return Math.round(clamp(labelHeightMm, LABEL_HEIGHT_MIN_MM, LABEL_HEIGHT_MAX_MM));
}

export function pageStyleFor(settings: PrintSettings): string {
  const letterhead = printsLetterhead(settings);
  if (settings.printerType === 'ink_laser') {
    const margin = letterhead
      ? '12mm'
      : `${settings.preprintedTopMarginMm}mm 12mm ${settings.preprintedBottomMarginMm}mm 12mm`;
    let style = `@page { size: ${settings.paperSize || 'A4'} ${settings.orientation}; margin: ${margin}; }`;
    const zoom = fontZoom(settings);
    if (zoom !== 1) {
      style += ` @media print { .pos-bill-print-only .pos-bill-sheet--ink-laser { zoom: ${zoom}; } }`;
    }
    return style;
  }
  if (settings.printerType === 'dot_matrix') {
    const width = settings.formWidth === '15x12' ? '355mm' : settings.formWidth === '6x12' ? '152mm' : '216mm';
    const margin = letterhead
      ? '6mm 4mm'
      : `${settings.preprintedTopMarginMm}mm 4mm ${settings.preprintedBottomMarginMm}mm 4mm`;
    return `@page { size: ${width} auto; margin: ${margin}; }`;
  }
  const width = isFiniteNumber(settings.paperWidthMm) ? settings.paperWidthMm : 80;
  const height = settings.labelMode ? `${clampedLabelHeightMm(settings.labelHeightMm)}mm` : 'auto';
  return `@page { size: ${width}mm ${height}; margin: 3mm 2mm; }`;
}

export function printSheetClass(
  printerType: PrinterType | undefined,
  paperWidthMm: number | null | undefined,
  formWidth: FormWidth | string | null | undefined,
): string {
  if (printerType === 'dot_matrix') {
    return `pos-bill-sheet pos-bill-sheet--dot-matrix pos-bill-sheet--${
      formWidth === '15x12' ? 'dot-wide' : 'dot-narrow'
    }`;
  }
  if (printerType === 'ink_laser') return 'pos-bill-sheet pos-bill-sheet--ink-laser';
  const width = isFiniteNumber(paperWidthMm) ? paperWidthMm : 80;
  const size = width <= 80 ? '3in' : width <= 110 ? '4in' : '6in';
  return `pos-bill-sheet pos-bill-sheet--thermal pos-bill-sheet--${size}`;
}

/**
 * The stored record of a module over its defaults, normalized; the defaults when nothing
 * is stored or the stored text is not a readable record.
 */
export function readStoredPrintSettings(
  module: string | null | undefined,
  storage: Pick<Storage, 'getItem'> | null = safeLocalStorage(),
): PrintSettings {
  const defaults = defaultPrintSettingsFor(module);
  let raw: string | null = null;
  try {
    raw = storage ? storage.getItem(printSettingsKey(module)) : null;
  } catch {
    raw = null;
  }
  if (!raw) return normalizePrintSettings(defaults);
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) {
      return normalizePrintSettings(defaults);
    }
    return normalizePrintSettings({ ...defaults, ...(parsed as Partial<PrintSettings>) });
  } catch {
    return normalizePrintSettings(defaults);
  }
}

export function writeStoredPrintSettings(
  module: string | null | undefined,
  settings: PrintSettings,
  storage: Pick<Storage, 'setItem'> | null = safeLocalStorage(),
): void {
  try {
    storage?.setItem(printSettingsKey(module), JSON.stringify(settings));
  } catch (err) {
    console.error('Failed to save print settings:', err);
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}
