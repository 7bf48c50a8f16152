import { describe, expect, it } from 'vitest';
import type { InventoryBatchRow } from '../../lib/commands/inventory';
import { isUnlocked, minutesLeft, sessionBanner } from './editSession';
import {
  archiveConfirmed,
  batchEditForm,
  expiredNote,
  expiryBadge,
  locationLabel,
  productStatus,
  quantityDelta,
  readBatchEdit,
  readProductNumbers,
  splitBatches,
} from './inventoryRules';
import { rupees } from '../../lib/money';

const batch: InventoryBatchRow = {
  batchId: 'b1',
  purchaseItemId: 'b1',
  purchaseId: 'p1',
  batchNumber: 'AX4471',
  expiryDate: '2027-06-30',
  daysToExpiry: 200,
  currentQuantity: 10,
  purchasePrice: rupees(5),
  mrp: rupees(8),
  salePrice: rupees(7.5),
  supplierName: null,
  invoiceNumber: null,
  invoiceDate: null,
  stockValue: rupees(50),
  storageLocationId: null,
  storageLocationName: null,
  storageRack: null,
  storageShelf: null,
  storageBin: null,
  receiptVoided: false,
};

describe('inventory labels', () => {
  it('takes the first status rule that applies', () => {
    const none = { expiredBatchCount: 0, expiredStock: 0 };
    expect(productStatus({ currentStock: 0, isLowStock: false, expiringBatchCount: 2, ...none }).label).toBe('Out');
    expect(productStatus({ currentStock: 3, isLowStock: true, expiringBatchCount: 2, ...none }).label).toBe('Low');
    expect(productStatus({ currentStock: 9, isLowStock: false, expiringBatchCount: 1, ...none })).toEqual({
      label: 'Expiring',
      variant: 'info',
    });
    expect(productStatus({ currentStock: 9, isLowStock: false, expiringBatchCount: 0, ...none }).label).toBe(
      'In stock',
    );
  });

  it('marks a product Expired only when none of its stock can be sold, else counts what expired', () => {
    // [units held, of them expired, low?, batches expiring (expired ones included), expired batches]
    // → status, note
    const cases: [number, number, boolean, number, number, string, string | null][] = [
      [40, 40, false, 1, 1, 'Expired', null],
      [40, 40, true, 2, 2, 'Expired', null],
      [100, 40, false, 1, 1, 'In stock', '40 expired'],
      [100, 40, false, 2, 1, 'Expiring', '40 expired'],
      [45, 40, true, 1, 1, 'Low', '40 expired'],
      [1500, 1200, false, 3, 3, 'In stock', '1,200 expired'],
      [60, 0, false, 1, 0, 'Expiring', null],
    ];
    for (const [currentStock, expiredStock, isLowStock, expiringBatchCount, expiredBatchCount, label, note] of cases) {
      const p = { currentStock, expiredStock, isLowStock, expiringBatchCount, expiredBatchCount };
      expect([productStatus(p).label, expiredNote(p)]).toEqual([label, note]);
    }
    expect(
      productStatus({
        currentStock: 40,
        expiredStock: 40,
        isLowStock: false,
        expiringBatchCount: 1,
        expiredBatchCount: 1,
      }),
    ).toEqual({ label: 'Expired', variant: 'danger' });
  });

  it('reads days to expiry', () => {
    expect(expiryBadge(-4)).toEqual({ text: 'Expired 4 days ago', variant: 'danger' });
    expect(expiryBadge(-1)).toEqual({ text: 'Expired 1 day ago', variant: 'danger' });
    expect(expiryBadge(0)).toEqual({ text: 'Expires today', variant: 'danger' });
    expect(expiryBadge(31)).toEqual({ text: '31 days', variant: 'warning' });
    expect(expiryBadge(91)).toEqual({ text: '91 days', variant: 'neutral' });
  });

  it('names a location with the parts it has', () => {
    expect(locationLabel(null, 'R1', null, null)).toBe('Not assigned');
    expect(locationLabel('Aisle 1', null, '', null)).toBe('Aisle 1');
    expect(locationLabel('Aisle 1', 'R2', null, 'B3')).toBe('Aisle 1 · R2 / B3');
  });
});

describe('batch edits', () => {
  const edit = (change: Partial<ReturnType<typeof batchEditForm>>) =>
    readBatchEdit(batch, { ...batchEditForm(batch), ...change });

  it('refuses a save that changes nothing, the reason alone included', () => {
    expect(edit({ reason: 'recount' })).toEqual({ ok: false, error: 'No changes to save.' });
    expect(edit({ salePrice: '7.5005' })).toEqual({ ok: false, error: 'No changes to save.' });
  });

  it('sees a price change above a tenth of a paisa', () => {
    const r = edit({ salePrice: '7.502' });
    expect(r.ok && r.value.salePriceChanged).toBe(true);
    const cleared = edit({ salePrice: '' });
    expect(cleared.ok && cleared.value.salePrice).toBe(null);
  });

  it('needs a reason for a quantity change and checks the numbers', () => {
    expect(edit({ quantity: '7' })).toEqual({ ok: false, error: 'Reason is required when adjusting quantity.' });
    expect(edit({ quantity: '-1' })).toEqual({ ok: false, error: 'Enter a valid quantity.' });
    expect(edit({ salePrice: 'abc' })).toEqual({ ok: false, error: 'Enter a valid sale price.' });
    const ok = edit({ quantity: '7', reason: ' damage ' });
    expect(ok.ok && ok.value.quantityChanged && !ok.value.salePriceChanged).toBe(true);
  });

  it('shows the signed difference', () => {
    expect(quantityDelta(batch, '13')).toBe('+3 units');
    expect(quantityDelta(batch, '8')).toBe('-2 units');
    expect(quantityDelta(batch, '10')).toBe(null);
    expect(quantityDelta(batch, '9.5')).toBe(null);
  });
});

describe('product numbers', () => {
  const texts = { minimumStock: '5', reorderQuantity: '', gstPercent: '12', unitsPerPack: '10' };
  it('checks in the order of each form', () => {
    expect(readProductNumbers({ ...texts, minimumStock: 'x', unitsPerPack: '0' })).toEqual({
      ok: false,
      error: 'Enter a valid minimum stock value.',
    });
    expect(readProductNumbers({ ...texts, minimumStock: 'x', unitsPerPack: '0' }, 'create')).toEqual({
      ok: false,
      error: 'Units per pack must be at least 1.',
    });
    expect(readProductNumbers({ ...texts, reorderQuantity: '-2' })).toEqual({
      ok: false,
      error: 'Enter a valid reorder quantity.',
    });
    expect(readProductNumbers(texts)).toEqual({
      ok: true,
      value: { minimumStock: 5, reorderQuantity: null, gstPercent: 12, unitsPerPack: 10 },
    });
  });

  it('archives only on the word itself', () => {
    expect(archiveConfirmed('  ARCHIVE ')).toBe(true);
    expect(archiveConfirmed('archive now')).toBe(false);
  });
});

describe('edit session', () => {
  it('counts the minutes left and ends after its length', () => {
    const start = 1_000_000;
    const standard = { unlockedAt: start, isAuditDay: false };
    expect(minutesLeft(standard, start + 59 * 60000 + 1000)).toBe(1);
    expect(sessionBanner(standard, start + 59 * 60000 + 1000)).toBe('Edit session · 1m remaining');
    expect(isUnlocked(standard, start + 60 * 60000)).toBe(false);
    const audit = { unlockedAt: start, isAuditDay: true };
    expect(sessionBanner(audit, start + 60000)).toBe('Audit day — unlocked for 23h');
    expect(isUnlocked({ unlockedAt: null, isAuditDay: false })).toBe(false);
  });
});

describe('batch list', () => {
  it('shows the batches holding stock in their order, and the emptied ones apart', () => {
    const rows = [
      { batchId: 'a', currentQuantity: 0 },
      { batchId: 'b', currentQuantity: 5 },
      { batchId: 'c', currentQuantity: -1 },
      { batchId: 'd', currentQuantity: 1 },
    ];
    expect(splitBatches(rows, null)).toEqual({ shown: [rows[1], rows[3]], empty: [rows[0], rows[2]] });
    // The batch being edited stays in place whatever it holds.
    expect(splitBatches(rows, 'a').shown.map((b) => b.batchId)).toEqual(['a', 'b', 'd']);
  });
});
