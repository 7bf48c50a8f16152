import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CHUNK_ATTR,
  FIT_ATTR,
  ORIGINAL_ATTR,
  mmToPx,
  packRows,
  restoreThermalLabels,
  splitThermalLabels,
} from './thermalLabels';
import { preparePrint, usableLabelHeightMm } from './printDocument';
import { DEFAULT_PRINT_SETTINGS } from './printSettings';

// jsdom lays nothing out: every element reports the height (in mm) written in its data-h.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const mm = Number(this.getAttribute('data-h') || 0);
    return { height: mmToPx(mm), width: 0, top: 0, left: 0, right: 0, bottom: 0, x: 0, y: 0, toJSON() {} } as DOMRect;
  });
});

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
  document.head.innerHTML = '';
});

function bill(heightMm: number, rows: number, rowMm: number, title = 'PRM/2026/08/0042'): HTMLElement {
  const container = document.createElement('div');
  container.className = 'pos-bill-print-only';
  const body = Array.from({ length: rows }, (_, i) => `<tr data-h="${rowMm}"><td>Item ${i + 1}</td></tr>`).join('');
  container.innerHTML = `
    <div class="pos-bill-sheet pos-bill-sheet--thermal" data-h="${heightMm}" style="width: 70mm">
      <p class="pos-bill-org">Clinic</p>
      ${title ? `<h2 class="pos-bill-title">${title}</h2>` : ''}
      <table class="pos-bill-table"><thead><tr><th>Item</th></tr></thead><tbody>${body}</tbody></table>
      <div class="pos-bill-totals">Total</div>
      <div class="pos-bill-payments">Paid</div>
      <p class="footer">Thank you</p>
    </div>`;
  document.body.appendChild(container);
  return container;
}

const sheetOf = (c: HTMLElement) => c.querySelector<HTMLElement>(`.pos-bill-sheet:not([${CHUNK_ATTR}])`)!;
const chunksOf = (c: HTMLElement) => Array.from(c.querySelectorAll<HTMLElement>(`[${CHUNK_ATTR}]`));
const notes = (el: Element) => Array.from(el.querySelectorAll('.pos-bill-continuation-note')).map((n) => n.textContent);

describe('splitThermalLabels', () => {
  it('splits a long bill into labels with continuation notes and totals only on the last', () => {
    // 20 rows of 4 mm plus 20 mm of header and footer on a 34 mm label: 3 rows per label.
    const container = bill(100, 20, 4);
    splitThermalLabels(container, 34);

    const chunks = chunksOf(container);
    expect(chunks).toHaveLength(7);
    expect(sheetOf(container).style.display).toBe('none');
    expect(sheetOf(container).hasAttribute(ORIGINAL_ATTR)).toBe(true);

    const rowsPerChunk = chunks.map((c) => Array.from(c.querySelectorAll('tbody tr')).map((r) => r.textContent));
    expect(rowsPerChunk.flat()).toEqual(Array.from({ length: 20 }, (_, i) => `Item ${i + 1}`));
    expect(rowsPerChunk.map((r) => r.length)).toEqual([3, 3, 3, 3, 3, 3, 2]);

    chunks.forEach((chunk, i) => {
      const page = i + 1;
      const expected: string[] = [];
      if (page > 1) expected.push(`Continuation of bill PRM/2026/08/0042 -- page ${page} of 7`);
      if (page < 7) expected.push(`Continued on next label -- page ${page} of 7`);
      expect(notes(chunk)).toEqual(expected);
      expect(chunk.querySelector('.pos-bill-totals') !== null).toBe(page === 7);
      expect(chunk.querySelector('.pos-bill-payments') !== null).toBe(page === 7);
      // Header and footer repeat on every label; each label starts a new page.
      expect(chunk.querySelector('.pos-bill-org')?.textContent).toBe('Clinic');
      expect(chunk.querySelector('.footer')).not.toBeNull();
      expect(chunk.style.display).toBe('');
      expect(chunk.style.breakBefore).toBe('page');
    });
    // The continuation note of a later label sits before its table, the "continued" note after.
    const second = chunks[1];
    expect(second.querySelector('.pos-bill-continuation-note + table.pos-bill-table')).not.toBeNull();
    expect(second.querySelector('table.pos-bill-table + .pos-bill-continuation-note')).not.toBeNull();
    // Labels follow the sheet in order.
    expect(Array.from(container.querySelectorAll('.pos-bill-sheet')).map((s) => s.getAttribute(CHUNK_ATTR))).toEqual([
      null,
      '1',
      '2',
      '3',
      '4',
      '5',
      '6',
      '7',
    ]);
  });

  it('names no bill number in the note when the sheet has no title', () => {
    const container = bill(100, 20, 4, '');
    splitThermalLabels(container, 34);
    expect(notes(chunksOf(container)[1])[0]).toBe('Continuation of bill -- page 2 of 7');
  });

  it('shrinking the same bill again keeps one box', () => {
    const container = bill(60, 5, 4);
    splitThermalLabels(container, 34);
    splitThermalLabels(container, 34);
    expect(container.querySelectorAll(`[${FIT_ATTR}]`)).toHaveLength(1);
    expect(container.querySelectorAll('.pos-bill-sheet')).toHaveLength(1);
  });

  it('a second split undoes the first, and restoring gives the sheet back as it was', () => {
    const container = bill(100, 20, 4);
    splitThermalLabels(container, 34);
    splitThermalLabels(container, 34);
    expect(chunksOf(container)).toHaveLength(7);

    restoreThermalLabels(container);
    const sheet = sheetOf(container);
    expect(chunksOf(container)).toHaveLength(0);
    expect(sheet.hasAttribute(ORIGINAL_ATTR)).toBe(false);
    expect(sheet.style.display).toBe('');
    expect(sheet.style.width).toBe('70mm');
  });

  it('scales a 60 mm bill onto one 34 mm label and clips it there', () => {
    const container = bill(60, 5, 4);
    splitThermalLabels(container, 34);
    const sheet = sheetOf(container);
    const scale = 34 / 60;
    expect(chunksOf(container)).toHaveLength(0);
    expect(sheet.style.transform).toBe(`scale(${scale})`);
    expect(sheet.style.transformOrigin).toBe('top left');
    expect(parseFloat(sheet.style.width)).toBeCloseTo(100 / scale, 6);
    // The page flow sees one label-high box that clips; the shrunk bill shows whole inside it.
    const box = sheet.parentElement!;
    expect(box.hasAttribute(FIT_ATTR)).toBe(true);
    expect(box.parentElement).toBe(container);
    expect(parseFloat(box.style.height)).toBeCloseTo(mmToPx(34), 6);
    expect(box.style.overflow).toBe('hidden');
    expect(box.style.breakInside).toBe('avoid');
    expect(box.style.getPropertyValue('zoom')).toBe('');
    expect(sheet.style.height).toBe('');
    expect(sheet.style.overflow).toBe('');
    expect(mmToPx(60) * scale).toBeLessThanOrEqual(parseFloat(box.style.height) + 1e-6);

    // Undoing takes the sheet out of the box again, as it was.
    restoreThermalLabels(container);
    expect(container.querySelector(`[${FIT_ATTR}]`)).toBeNull();
    expect(sheet.parentElement).toBe(container);
    expect(sheet.style.transform).toBe('');
    expect(sheet.style.width).toBe('70mm');
  });

  it('in the desktop window zooms the box to what a label holds there, in whole pixels', () => {
    window.__KALVIX_NATIVE__ = { invoke: vi.fn(), host: vi.fn() };
    try {
      const container = bill(60, 5, 4);
      splitThermalLabels(container, 34);
      const box = sheetOf(container).parentElement!;
      const limit = mmToPx(34);
      const zoom = Number(box.style.getPropertyValue('zoom'));
      expect(zoom * limit).toBeCloseTo(Math.floor((limit * 15) / 16), 6);
      expect(zoom * limit).toBeLessThanOrEqual((limit * 15) / 16);
    } finally {
      delete window.__KALVIX_NATIVE__;
    }
  });

  it.each([
    ['a single item row', 1],
    ['no item rows', 0],
  ])('scales a too-tall bill with %s to half size without clipping', (_name, rows) => {
    const container = bill(200, rows, 150);
    splitThermalLabels(container, 34);
    const sheet = sheetOf(container);
    expect(sheet.style.transform).toBe('scale(0.5)');
    expect(sheet.style.width).toBe('200%');
    expect(sheet.style.overflow).toBe('');
    expect(chunksOf(container)).toHaveLength(0);
  });

  it('leaves a bill that fits on one label unchanged', () => {
    const fits = bill(30, 3, 4);
    splitThermalLabels(fits, 34);
    expect(sheetOf(fits).hasAttribute(ORIGINAL_ATTR)).toBe(false);
    expect(sheetOf(fits).style.transform).toBe('');
  });
});

describe('packRows', () => {
  it.each([
    [[4, 4, 4, 4], 20, 34, [[0, 1, 2], [3]]],
    // A label always takes at least one row, even one taller than the label.
    [[40, 4], 20, 34, [[0], [1]]],
    [[1, 1], 0, 10, [[0, 1]]],
  ])('rows %j over base %s in %s', (heights, base, limit, expected) => {
    expect(packRows(heights, base, limit)).toEqual(expected);
  });
});

describe('preparePrint', () => {
  it('installs one page style and splits only in label mode', () => {
    const container = bill(100, 20, 4);
    preparePrint({ ...DEFAULT_PRINT_SETTINGS, labelMode: true, labelHeightMm: 40 });
    preparePrint({ ...DEFAULT_PRINT_SETTINGS, labelMode: true, labelHeightMm: 40 });
    const styles = document.head.querySelectorAll('#__kalvix_page_style');
    expect(styles).toHaveLength(1);
    expect(styles[0].textContent).toBe('@page { size: 80mm 40mm; margin: 3mm 2mm; }');
    expect(chunksOf(container)).toHaveLength(7);
    // Measured while shown invisibly, then left to the stylesheet again.
    expect(container.style.display).toBe('');
    expect(container.style.visibility).toBe('');

    preparePrint(DEFAULT_PRINT_SETTINGS);
    expect(chunksOf(container)).toHaveLength(0);
    expect(document.getElementById('__kalvix_page_style')?.textContent).toBe(
      '@page { size: 80mm auto; margin: 3mm 2mm; }',
    );
  });

  it.each([
    [40, 34],
    [5, 14],
    [1000, 294],
    [undefined, 34],
    [40.4, 34.4],
  ])('usable label height of %s mm is %s mm', (length, usable) => {
    expect(usableLabelHeightMm(length)).toBe(usable);
  });
});
