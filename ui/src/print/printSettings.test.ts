import { describe, expect, it } from 'vitest';
import {
  DEFAULT_PRINT_SETTINGS,
  defaultPrintSettingsFor,
  fontZoom,
  letterheadLines,
  normalizePrintSettings,
  pageStyleFor,
  printCopies,
  printSheetClass,
  printsLetterhead,
  readStoredPrintSettings,
  type PrintSettings,
} from './printSettings';

const base = (patch: Partial<PrintSettings>): PrintSettings => ({ ...DEFAULT_PRINT_SETTINGS, ...patch });

describe('pageStyleFor', () => {
  const cases: Array<[string, Partial<PrintSettings>, string]> = [
    ['thermal roll, default width', {}, '@page { size: 80mm auto; margin: 3mm 2mm; }'],
    ['thermal roll, 58 mm', { paperWidthMm: 58 }, '@page { size: 58mm auto; margin: 3mm 2mm; }'],
    [
      'thermal without width falls back to 80',
      { paperWidthMm: undefined as unknown as number },
      '@page { size: 80mm auto; margin: 3mm 2mm; }',
    ],
    ['thermal label 40 mm', { labelMode: true }, '@page { size: 80mm 40mm; margin: 3mm 2mm; }'],
    [
      'label too short is clamped',
      { labelMode: true, labelHeightMm: 5 },
      '@page { size: 80mm 20mm; margin: 3mm 2mm; }',
    ],
    [
      'label too long is clamped',
      { labelMode: true, labelHeightMm: 999 },
      '@page { size: 80mm 300mm; margin: 3mm 2mm; }',
    ],
    [
      'label length is rounded',
      { labelMode: true, labelHeightMm: 50.6 },
      '@page { size: 80mm 51mm; margin: 3mm 2mm; }',
    ],
    [
      'label without length uses 40',
      { labelMode: true, labelHeightMm: Number.NaN },
      '@page { size: 80mm 40mm; margin: 3mm 2mm; }',
    ],
    [
      'thermal ignores preprinted mode',
      { letterheadMode: 'preprinted' },
      '@page { size: 80mm auto; margin: 3mm 2mm; }',
    ],
    ['ink/laser A4 letterhead', { printerType: 'ink_laser' }, '@page { size: A4 portrait; margin: 12mm; }'],
    [
      'ink/laser A5 landscape',
      { printerType: 'ink_laser', paperSize: 'A5', orientation: 'landscape' },
      '@page { size: A5 landscape; margin: 12mm; }',
    ],
    [
      'ink/laser without paper size',
      { printerType: 'ink_laser', paperSize: undefined as unknown as PrintSettings['paperSize'] },
      '@page { size: A4 portrait; margin: 12mm; }',
    ],
    [
      'ink/laser preprinted',
      {
        printerType: 'ink_laser',
        letterheadMode: 'preprinted',
        preprintedTopMarginMm: 30,
        preprintedBottomMarginMm: 20,
      },
      '@page { size: A4 portrait; margin: 30mm 12mm 20mm 12mm; }',
    ],
    [
      'ink/laser A4 with larger smallest font',
      { printerType: 'ink_laser', smallestFontSizePt: 9 },
      '@page { size: A4 portrait; margin: 12mm; } @media print { .pos-bill-print-only .pos-bill-sheet--ink-laser { zoom: 1.2; } }',
    ],
    [
      'ink/laser letter ignores font zoom',
      { printerType: 'ink_laser', paperSize: 'Letter', smallestFontSizePt: 9 },
      '@page { size: Letter portrait; margin: 12mm; }',
    ],
    ['dot matrix default form', { printerType: 'dot_matrix' }, '@page { size: 216mm auto; margin: 6mm 4mm; }'],
    [
      'dot matrix 15x12',
      { printerType: 'dot_matrix', formWidth: '15x12' },
      '@page { size: 355mm auto; margin: 6mm 4mm; }',
    ],
    [
      'dot matrix 6x12',
      { printerType: 'dot_matrix', formWidth: '6x12' },
      '@page { size: 152mm auto; margin: 6mm 4mm; }',
    ],
    [
      'dot matrix preprinted',
      { printerType: 'dot_matrix', letterheadMode: 'preprinted' },
      '@page { size: 216mm auto; margin: 24mm 4mm 18mm 4mm; }',
    ],
  ];
  it.each(cases)('%s', (_name, patch, expected) => {
    expect(pageStyleFor(base(patch))).toBe(expected);
  });
});

describe('normalizePrintSettings', () => {
  const longLine = 'x'.repeat(200);
  const cases: Array<[string, Partial<PrintSettings>, Partial<PrintSettings>]> = [
    ['thermal forces a printed letterhead', { letterheadMode: 'preprinted' }, { letterheadMode: 'custom' }],
    [
      'ink/laser keeps preprinted paper',
      { printerType: 'ink_laser', letterheadMode: 'preprinted' },
      { letterheadMode: 'preprinted' },
    ],
    [
      'margins rounded and clamped',
      { preprintedTopMarginMm: 24.6, preprintedBottomMarginMm: 75 },
      { preprintedTopMarginMm: 25, preprintedBottomMarginMm: 60 },
    ],
    [
      'negative margin clamps to 0',
      { preprintedTopMarginMm: -5, preprintedBottomMarginMm: -0.2 },
      { preprintedTopMarginMm: 0, preprintedBottomMarginMm: 0 },
    ],
    [
      'non-numeric margins take their defaults',
      {
        preprintedTopMarginMm: '30' as unknown as number,
        preprintedBottomMarginMm: Number.POSITIVE_INFINITY,
      },
      { preprintedTopMarginMm: 24, preprintedBottomMarginMm: 18 },
    ],
    ['smallest font clamped high, not rounded', { smallestFontSizePt: 20 }, { smallestFontSizePt: 14 }],
    ['smallest font clamped low', { smallestFontSizePt: 2 }, { smallestFontSizePt: 6 }],
    ['smallest font kept with a fraction', { smallestFontSizePt: 6.5 }, { smallestFontSizePt: 6.5 }],
    ['smallest font not a number', { smallestFontSizePt: Number.NaN }, { smallestFontSizePt: 7.5 }],
    ['label mode kept on thermal', { labelMode: true }, { labelMode: true }],
    ['label mode dropped on ink/laser', { printerType: 'ink_laser', labelMode: true }, { labelMode: false }],
    [
      'thermal header and footer cut to 32 and 48',
      { headerLines: [longLine], footerLines: [longLine, 'b', 'c'] },
      { headerLines: ['x'.repeat(32), '', '', ''], footerLines: ['x'.repeat(48), 'b'] },
    ],
    [
      'ink/laser header and footer cut to 120 and 180',
      { printerType: 'ink_laser', headerLines: [longLine, 'a', 'b', 'c', 'd'], footerLines: [longLine] },
      { headerLines: ['x'.repeat(120), 'a', 'b', 'c'], footerLines: ['x'.repeat(180), ''] },
    ],
    [
      'missing lines become empty',
      { headerLines: undefined as unknown as string[], footerLines: [3 as unknown as string] },
      { headerLines: ['', '', '', ''], footerLines: ['', ''] },
    ],
    [
      'paper width, label length and copies pass through',
      { paperWidthMm: 500, labelHeightMm: 5, copies: 0 },
      { paperWidthMm: 500, labelHeightMm: 5, copies: 0 },
    ],
  ];
  it.each(cases)('%s', (_name, patch, expected) => {
    expect(normalizePrintSettings(base(patch))).toMatchObject(expected);
  });

  it('switching ink/laser to thermal cuts a 100-character header and drops preprinted paper', () => {
    const inkLaser = normalizePrintSettings(
      base({ printerType: 'ink_laser', letterheadMode: 'preprinted', headerLines: ['h'.repeat(100), '', '', ''] }),
    );
    expect(inkLaser.headerLines[0]).toHaveLength(100);
    const thermal = normalizePrintSettings({ ...inkLaser, printerType: 'thermal' });
    expect(thermal.headerLines[0]).toBe('h'.repeat(32));
    expect(thermal.letterheadMode).toBe('custom');
    expect(printsLetterhead(thermal)).toBe(true);
  });
});

describe('fontZoom and sheet classes', () => {
  it.each([
    [{ printerType: 'ink_laser', smallestFontSizePt: 20 }, 14 / 7.5],
    [{ printerType: 'ink_laser', smallestFontSizePt: 7.5 }, 1],
    [{ printerType: 'ink_laser', paperSize: 'A5', smallestFontSizePt: 12 }, 1],
    [{ printerType: 'ink_laser', paperSize: undefined, smallestFontSizePt: 9 }, 1.2],
    [{ printerType: 'thermal', smallestFontSizePt: 12 }, 1],
  ] as Array<[Partial<PrintSettings>, number]>)('fontZoom(%o) = %s', (patch, zoom) => {
    expect(fontZoom(base(patch))).toBeCloseTo(zoom, 10);
  });

  it.each([
    ['thermal', 80, '9x11', 'pos-bill-sheet pos-bill-sheet--thermal pos-bill-sheet--3in'],
    ['thermal', undefined, '9x11', 'pos-bill-sheet pos-bill-sheet--thermal pos-bill-sheet--3in'],
    ['thermal', 81, '9x11', 'pos-bill-sheet pos-bill-sheet--thermal pos-bill-sheet--4in'],
    ['thermal', 110, '9x11', 'pos-bill-sheet pos-bill-sheet--thermal pos-bill-sheet--4in'],
    ['thermal', 111, '9x11', 'pos-bill-sheet pos-bill-sheet--thermal pos-bill-sheet--6in'],
    ['dot_matrix', 80, '15x12', 'pos-bill-sheet pos-bill-sheet--dot-matrix pos-bill-sheet--dot-wide'],
    ['dot_matrix', 80, '9x11', 'pos-bill-sheet pos-bill-sheet--dot-matrix pos-bill-sheet--dot-narrow'],
    ['ink_laser', 80, '9x11', 'pos-bill-sheet pos-bill-sheet--ink-laser'],
  ] as const)('printSheetClass(%s, %s, %s)', (type, width, form, expected) => {
    expect(printSheetClass(type, width, form)).toBe(expected);
  });
});

describe('letterhead lines and copies', () => {
  it('prints the non-blank lines, and none on preprinted paper (thermal always has its letterhead)', () => {
    const lines = { headerLines: ['City Clinic', ' ', 'MG Road'], footerLines: ['', 'Get well soon'] };
    expect(letterheadLines(base({ ...lines, printerType: 'ink_laser', letterheadMode: 'custom' }))).toEqual({
      headerLines: ['City Clinic', 'MG Road'],
      footerLines: ['Get well soon'],
    });
    expect(letterheadLines(base({ ...lines, printerType: 'ink_laser', letterheadMode: 'preprinted' }))).toEqual({
      headerLines: [],
      footerLines: [],
    });
    expect(
      letterheadLines(base({ ...lines, printerType: 'thermal', letterheadMode: 'preprinted' })).headerLines,
    ).toHaveLength(2);
  });

  it.each([
    [2, 2],
    [2.7, 2],
    [0, 1],
    [-3, 1],
    [Number.NaN, 1],
  ])('copies %s print %s', (copies, expected) => {
    expect(printCopies({ copies })).toBe(expected);
  });
});

describe('stored print settings', () => {
  const storage = (value: string | null) => ({ getItem: () => value });

  it.each([
    [null, null, 'thermal'],
    ['default', null, 'thermal'],
    ['reception', null, 'thermal'],
    ['pharmacy', null, 'thermal'],
    ['lab', null, 'ink_laser'],
    ['reports', null, 'ink_laser'],
    ['lab', '{not json', 'ink_laser'],
    ['lab', '[1,2]', 'ink_laser'],
  ])('module %s with stored %s reads as %s', (module, stored, printerType) => {
    const settings = readStoredPrintSettings(module, storage(stored));
    expect(settings.printerType).toBe(printerType);
    expect(settings.footerLines).toEqual(['Thank you', '']);
  });

  it('stored record overlays the defaults and is normalized', () => {
    const settings = readStoredPrintSettings(
      'lab',
      storage(JSON.stringify({ smallestFontSizePt: 20, headerLines: ['Clinic'] })),
    );
    expect(settings).toMatchObject({
      printerType: 'ink_laser',
      smallestFontSizePt: 14,
      headerLines: ['Clinic', '', '', ''],
      copies: 1,
    });
    expect(defaultPrintSettingsFor('lab').printerType).toBe('ink_laser');
  });
});
