import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import type { PurchaseForReturn, PurchaseReturnResult, SupplierCreditRow } from '../../lib/commands/procurement';
import { rupees } from '../../lib/money';
import { DEFAULT_IDENTITY } from '../../stores/identity';

// Every request waits until the test answers it, so answers can arrive out of order.
const asked: Array<{ name: string; args: Record<string, unknown>; answer: (value: unknown) => void }> = [];
vi.mock('../../lib/invoke', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/invoke')>()),
  invokeCommand: (name: string, args: Record<string, unknown> = {}) =>
    new Promise((resolve) => asked.push({ name, args, answer: resolve })),
}));

const { usePurchaseReturn } = await import('./usePurchaseReturn');

const identity = { organizationId: 'org', facilityId: 'fac' };

const grn = (purchaseId: string, supplierId: string): PurchaseForReturn => ({
  purchaseId,
  grnNumber: `GRN-${purchaseId}`,
  invoiceNumber: `INV-${purchaseId}`,
  invoiceDate: '2026-03-04',
  supplierId,
  supplierName: `Supplier ${supplierId}`,
  items: [],
});

const credit = (supplierId: string): SupplierCreditRow => ({
  id: `credit-${supplierId}`,
  supplierId,
  supplierName: `Supplier ${supplierId}`,
  sourceType: 'return',
  returnNumber: 'PRT-1',
  originalAmount: rupees(100),
  remainingAmount: rupees(100),
  status: 'open',
  expiresAt: null,
  createdAt: '2026-03-04T10:00:00.000Z',
});

/** The request asked for that purchase or supplier, answered. */
async function answer(name: string, key: string, value: unknown) {
  const request = asked.find((r) => r.name === name && (r.args.purchaseId === key || r.args.supplierId === key));
  if (!request) throw new Error(`${name} ${key} was not asked`);
  await act(async () => request.answer(value));
}

afterEach(() => {
  cleanup();
  asked.length = 0;
});

const render = () =>
  renderHook(() => usePurchaseReturn({ identity, user: DEFAULT_IDENTITY, refreshAll: () => undefined }));

describe('usePurchaseReturn', () => {
  it('shows the GRN whose return was opened last when the one opened before answers after it', async () => {
    const { result } = render();
    act(() => result.current.openReturn('A'));
    act(() => result.current.openReturn('B'));
    await answer('get_purchase_for_return', 'B', grn('B', 'sB'));
    await answer('get_purchase_for_return', 'A', grn('A', 'sA'));
    expect(result.current.ret).toMatchObject({ loading: false, data: { purchaseId: 'B' } });

    // Only the shown GRN's supplier is asked for its credits.
    expect(asked.filter((r) => r.name === 'list_supplier_credits').map((r) => r.args.supplierId)).toEqual(['sB']);
    await answer('list_supplier_credits', 'sB', [credit('sB')]);
    expect(result.current.credits.map((c) => c.supplierId)).toEqual(['sB']);
  });

  it('opening the same GRN again asks again and shows nothing of the earlier opening', async () => {
    const { result } = render();
    act(() => result.current.openReturn('A'));
    await answer('get_purchase_for_return', 'A', grn('A', 'sA'));
    act(() => result.current.setRemarks('damaged'));
    act(() => result.current.openReturn('A'));
    expect(result.current.ret).toMatchObject({ loading: true, data: null, remarks: '' });
    expect(asked.filter((r) => r.name === 'get_purchase_for_return')).toHaveLength(2);
  });

  it('a return saved after its panel was closed and another opened leaves the new one as it was', async () => {
    const { result } = render();
    act(() => result.current.openReturn('A'));
    await answer('get_purchase_for_return', 'A', {
      ...grn('A', 'sA'),
      items: [
        {
          purchaseItemId: 'line-1',
          batchId: 'batch-1',
          productName: 'Paracip',
          batchNumber: 'P1',
          expiryDate: '2027-01-31',
          quantity: 10,
          qtyReturned: 0,
          purchasePrice: rupees(10),
          gstPercent: 0,
          purchasedQuantity: 10,
          unitCost: rupees(10),
        },
      ],
    });
    act(() => result.current.setUnits('line-1', 2, 10));
    act(() => void result.current.confirmReturn());
    act(() => result.current.openReturn('B'));
    const saved: PurchaseReturnResult = {
      purchaseReturnId: 'r1',
      returnNumber: 'PRT-1',
      totalValue: rupees(20),
      creditId: 'c1',
    };
    await answer('save_purchase_return', 'A', saved);
    await answer('get_purchase_for_return', 'B', grn('B', 'sB'));
    expect(result.current.ret).toMatchObject({ data: { purchaseId: 'B' }, result: null, busy: false });
    expect(result.current.creditAmount).toBe('');
  });
});
