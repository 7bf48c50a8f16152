// Fitting a bill onto fixed-length thermal labels: shrink it when that stays readable,
// otherwise split its item rows over several labels, each a full copy of the sheet.

export const MIN_LABEL_SCALE = 0.5;
export const CHUNK_ATTR = 'data-thermal-label-chunk';
export const ORIGINAL_ATTR = 'data-thermal-label-original';
/** Marks the label-sized box a shrunk sheet is printed in. */
export const FIT_ATTR = 'data-thermal-label-fit';

export function mmToPx(mm: number): number {
  return (mm * 96) / 25.4;
}

// Inline style properties a split changes on the original sheet; kept in the mark so that
// undoing gives each one back exactly.
const RESTORED_PROPERTIES = ['display', 'transform', 'transform-origin', 'width', 'height', 'overflow'] as const;

function markOriginal(sheet: HTMLElement): void {
  if (sheet.hasAttribute(ORIGINAL_ATTR)) return;
  const saved: Record<string, string> = {};
  for (const prop of RESTORED_PROPERTIES) saved[prop] = sheet.style.getPropertyValue(prop);
  sheet.setAttribute(ORIGINAL_ATTR, JSON.stringify(saved));
}

/** Undoes an earlier split or scaling inside the container. */
export function restoreThermalLabels(container: HTMLElement): void {
  container.querySelectorAll(`[${CHUNK_ATTR}]`).forEach((chunk) => chunk.remove());
  container.querySelectorAll<HTMLElement>(`[${FIT_ATTR}]`).forEach((box) => {
    box.replaceWith(...Array.from(box.childNodes));
  });
  container.querySelectorAll<HTMLElement>(`[${ORIGINAL_ATTR}]`).forEach((sheet) => {
    let saved: Record<string, string> = {};
    try {
      saved = JSON.parse(sheet.getAttribute(ORIGINAL_ATTR) || '{}') as Record<string, string>;
    } catch {
      saved = {};
    }
    for (const prop of RESTORED_PROPERTIES) {
      const value = saved[prop];
      if (value) sheet.style.setProperty(prop, value);
      else sheet.style.removeProperty(prop);
    }
    sheet.removeAttribute(ORIGINAL_ATTR);
  });
}

function renderedHeight(el: Element): number {
  const h = el.getBoundingClientRect().height;
  return h > 0 ? h : (el as HTMLElement).scrollHeight || 0;
}

function scaleSheet(sheet: HTMLElement, scale: number): void {
  markOriginal(sheet);
  sheet.style.transform = `scale(${scale})`;
  sheet.style.transformOrigin = 'top left';
  sheet.style.width = `${100 / scale}%`;
}

/**
 * WebKitGTK, which shows the desktop window, lays a printed page out 1.25 times its size in
 * points: a CSS pixel prints as 0.8 pt instead of 0.75 pt, so a label holds only 15/16 of its
 * length in CSS pixels. The zoom that brings a box of `heightPx` back within the label there,
 * rounded down to whole pixels so that rounding never carries it onto the next label.
 */
function desktopPrintZoom(heightPx: number): number {
  if (typeof window === 'undefined' || !window.__KALVIX_NATIVE__) return 1;
  return Math.floor((heightPx * 15) / 16) / heightPx;
}

/**
 * Puts a scaled sheet in a box exactly one label high that clips. A transform does not change
 * the sheet's layout height, and printing breaks pages by layout height: on its own the sheet
 * would still run over several labels. The box gives the page flow one label's length, while
 * the sheet inside, shrunk from its top-left corner, shows whole within it.
 */
function fitOnOneLabel(sheet: HTMLElement, labelHeightPx: number): void {
  const box = document.createElement('div');
  box.setAttribute(FIT_ATTR, '');
  box.style.height = `${labelHeightPx}px`;
  box.style.overflow = 'hidden';
  box.style.breakInside = 'avoid';
  box.style.setProperty('page-break-inside', 'avoid');
  const zoom = desktopPrintZoom(labelHeightPx);
  if (zoom !== 1) box.style.setProperty('zoom', String(zoom));
  sheet.before(box);
  box.appendChild(sheet);
}

function continuationNote(text: string): HTMLParagraphElement {
  const note = document.createElement('p');
  note.className = 'pos-bill-continuation-note';
  note.textContent = text;
  return note;
}

/** Groups row heights into labels of at most `limit`, each label also holding `base`. */
export function packRows(rowHeights: number[], base: number, limit: number): number[][] {
  const labels: number[][] = [];
  let current: number[] = [];
  let used = base;
  rowHeights.forEach((height, index) => {
    if (current.length > 0 && used + height > limit) {
      labels.push(current);
      current = [];
      used = base;
    }
    current.push(index);
    used += height;
  });
  if (current.length > 0) labels.push(current);
  return labels;
}

export function splitThermalLabels(container: HTMLElement, labelHeightMm: number): void {
  restoreThermalLabels(container);
  const limit = mmToPx(labelHeightMm);
  const sheets = Array.from(container.querySelectorAll<HTMLElement>('.pos-bill-sheet'));
  for (const sheet of sheets) {
    const height = renderedHeight(sheet);
    if (height === 0 || height <= limit) continue;

    const scale = Math.min(1, limit / height);
    if (scale >= MIN_LABEL_SCALE) {
      scaleSheet(sheet, scale);
      fitOnOneLabel(sheet, limit);
      continue;
    }

    const table = sheet.querySelector<HTMLTableElement>('table.pos-bill-table');
    const body = table?.tBodies[0];
    const rows = body ? Array.from(body.rows) : [];
    if (!table || rows.length <= 1) {
      scaleSheet(sheet, MIN_LABEL_SCALE);
      continue;
    }

    const rowHeights = rows.map((row) => renderedHeight(row));
    const base = height - rowHeights.reduce((sum, h) => sum + h, 0);
    const labels = packRows(rowHeights, base, limit);
    if (labels.length <= 1) continue;

    const title = sheet.querySelector('.pos-bill-title')?.textContent?.trim() ?? '';
    markOriginal(sheet);
    const count = labels.length;
    let anchor: Element = sheet;
    labels.forEach((rowIndexes, i) => {
      const page = i + 1;
      const chunk = sheet.cloneNode(true) as HTMLElement;
      chunk.removeAttribute(ORIGINAL_ATTR);
      chunk.setAttribute(CHUNK_ATTR, String(page));
      for (const prop of RESTORED_PROPERTIES) chunk.style.removeProperty(prop);
      chunk.style.breakBefore = 'page';
      chunk.style.setProperty('page-break-before', 'always');

      const chunkTable = chunk.querySelector<HTMLTableElement>('table.pos-bill-table');
      const chunkRows = chunkTable?.tBodies[0] ? Array.from(chunkTable.tBodies[0].rows) : [];
      const keep = new Set(rowIndexes);
      chunkRows.forEach((row, index) => {
        if (!keep.has(index)) row.remove();
      });

      if (chunkTable && page > 1) {
        const lead = title ? `Continuation of bill ${title}` : 'Continuation of bill';
        chunkTable.before(continuationNote(`${lead} -- page ${page} of ${count}`));
      }
      if (page < count) {
        chunk.querySelectorAll('.pos-bill-totals, .pos-bill-payments').forEach((el) => el.remove());
        chunkTable?.after(continuationNote(`Continued on next label -- page ${page} of ${count}`));
      }
      anchor.after(chunk);
      anchor = chunk;
    });
    sheet.style.display = 'none';
  }
}
