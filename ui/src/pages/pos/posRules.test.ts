import { describe, expect, it } from 'vitest';
import type { BatchOption } from '../../lib/commands/pharmacySales';
import type { PosDraftItem } from '../../lib/commands/posDraft';
import {
  CASH_MODE_ID,
  allocateUnits,
  applyAllocation,
  asksAboutShortfall,
  billTotals,
  compositionLabel,
  lineMoney,
  lineQuantity,
  moveToBatch,
  saleItems,
  salePayments,
  saleRefusal,
  shortfallQuestion,
  typeLabel,
} from './posRules';
import { formatInr } from '../../lib/format';
import { fromPaise } from '../../lib/money';
import { rupees, times, toPaise } from '../../lib/money';

const CARD = '019f05ad-c2f5-72a7-9299-8df564e98853';

function line(quantity: number, unitPrice: number, gstPercent = 0, batchId = 'b1', stockQty = 99): PosDraftItem {
  return {
    batchId,
    productId: 'p',
    productName: 'P',
    batchNumber: batchId,
    expiry: '2027-01-31',
    quantity,
    unitPrice: rupees(unitPrice),
    gstPercent,
    stockQty,
  };
}

function batch(batchId: string, stockQty: number, salePrice = 10, isExpired = false): BatchOption {
  return {
    batchId,
    batchNumber: batchId.toUpperCase(),
    expiry: '2027-01-31',
    salePrice: rupees(salePrice),
    mrp: rupees(salePrice),
    stockQty,
    storageLocation: null,
    isExpired,
  };
}

describe('bill totals and payment', () => {
  // net, discount and payment as sent; change and messages
  const cases: Array<{
    name: string;
    cart: PosDraftItem[];
    discount?: string;
    mode?: string;
    amount: string;
    net: number;
    discountSent: number;
    paid: number | null;
    change?: number;
    refusal?: string | null;
  }> = [
    {
      name: 'cash rounds down, the paise become discount',
      cart: [line(1, 123.75)],
      amount: '123',
      net: 123,
      discountSent: 0.75,
      paid: 123,
    },
    {
      name: 'card keeps the paise',
      cart: [line(1, 123.75)],
      mode: CARD,
      amount: '123.75',
      net: 123.75,
      discountSent: 0,
      paid: 123.75,
    },
    {
      name: '15/11 × 11 is 15, not 14.99',
      cart: [line(11, 15 / 11)],
      amount: '15',
      net: 15,
      discountSent: 0,
      paid: 15,
    },
    {
      name: 'thirds add up',
      cart: [line(3, 1 / 3, 0, 'a'), line(3, 1 / 3, 0, 'b'), line(3, 1 / 3, 0, 'c')],
      amount: '3',
      net: 3,
      discountSent: 0,
      paid: 3,
    },
    { name: 'short cash is a discount', cart: [line(1, 123)], amount: '100', net: 100, discountSent: 23, paid: 100 },
    {
      name: 'half a paisa over is accepted',
      cart: [line(1, 123)],
      amount: '123.005',
      net: 123,
      discountSent: 0,
      paid: 123.005,
    },
    {
      name: 'cash with change records the bill amount',
      cart: [line(2, 56, 12)],
      amount: '500',
      net: 125,
      discountSent: 0.44,
      paid: 125,
      change: 375,
    },
    {
      name: 'card over is refused',
      cart: [line(1, 123)],
      mode: CARD,
      amount: '123.01',
      net: 123,
      discountSent: 0,
      paid: 123.01,
      refusal: "Amount received can't exceed the net amount (123.00).",
    },
    {
      name: 'nothing received is a credit sale',
      cart: [line(1, 123.75)],
      amount: '0',
      net: 123,
      discountSent: 0.75,
      paid: null,
    },
    {
      name: 'discount above the total makes it free',
      cart: [line(1, 50, 12)],
      discount: '1000',
      amount: '0',
      net: 0,
      discountSent: 56,
      paid: null,
    },
    {
      name: 'a negative discount counts as none',
      cart: [line(1, 50)],
      discount: '-5',
      amount: '50',
      net: 50,
      discountSent: 0,
      paid: 50,
    },
    {
      name: 'a discount on GST lines',
      cart: [line(2, 50, 12)],
      discount: '11.20',
      mode: CARD,
      amount: '100.80',
      net: 100.8,
      discountSent: 11.2,
      paid: 100.8,
    },
    {
      name: 'negative received is refused',
      cart: [line(1, 10)],
      amount: '-5',
      net: 10,
      discountSent: 0,
      paid: null,
      refusal: "Amount received can't be negative.",
    },
    {
      name: 'empty amount is refused',
      cart: [line(1, 10)],
      amount: '  ',
      net: 10,
      discountSent: 0,
      paid: null,
      refusal: 'Enter the amount received.',
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const t = billTotals({
        cart: c.cart,
        discountText: c.discount ?? '0',
        paymentModeId: c.mode ?? CASH_MODE_ID,
        amountText: c.amount,
      });
      const refusal = saleRefusal(c.cart.length, t);
      expect(refusal).toBe(c.refusal ?? null);
      expect(fromPaise(t.netSentPaise)).toBe(c.net);
      expect(fromPaise(t.discountSentPaise)).toBe(c.discountSent);
      expect(fromPaise(t.changePaise)).toBe(c.change ?? 0);
      if (refusal) return;
      const payments = salePayments(t, c.mode ?? CASH_MODE_ID, ' ref ');
      expect(payments.length ? payments[0].amount : null).toBe(c.paid);
      if (payments.length) expect(payments[0].referenceNumber).toBe('ref');
      // What is sent adds up: gross + tax − discount = net.
      const items = saleItems(c.cart);
      const gross = c.cart.reduce((s, l) => s + toPaise(times(l.unitPrice, l.quantity)), 0);
      const tax = items.reduce((s, i) => s + toPaise(i.taxAmount), 0);
      expect(gross + tax - t.discountSentPaise).toBe(t.netSentPaise);
    });
  }
  it('refuses an empty cart first', () => {
    const t = billTotals({ cart: [], discountText: '0', paymentModeId: CASH_MODE_ID, amountText: '' });
    expect(saleRefusal(0, t)).toBe('Add at least one product to the cart.');
  });
});

describe('a short payment is asked about', () => {
  it.each([
    // cart total, mode, amount received, asks, shortfall in paise
    [181, CASH_MODE_ID, '100', true, 8100],
    [181, CASH_MODE_ID, '180.98', true, 2],
    [181, CASH_MODE_ID, '180.99', false, 1],
    [181, CASH_MODE_ID, '181', false, 0],
    [181.75, CASH_MODE_ID, '181', false, 0],
    [181.75, CARD, '181', true, 75],
    // nothing received: a credit sale, owing the whole bill, nothing given away
    [181, CASH_MODE_ID, '0', false, 0],
    // an empty field is refused as before, never asked about
    [181, CASH_MODE_ID, '', false, 0],
  ])('total %d by %s, %j received: asks %s', (total, mode, amountText, asks, shortfallPaise) => {
    const totals = billTotals({ cart: [line(1, total)], discountText: '0', paymentModeId: mode, amountText });
    expect(totals.shortfallPaise).toBe(shortfallPaise);
    expect(asksAboutShortfall(totals)).toBe(asks);
  });

  it('names the shortfall and the payable amount', () => {
    const totals = billTotals({
      cart: [line(1, 181.4)],
      discountText: '0',
      paymentModeId: CASH_MODE_ID,
      amountText: '100',
    });
    expect(shortfallQuestion(totals.shortfallPaise, totals.payablePaise, formatInr)).toBe(
      '₹81.00 short of ₹181.00. Give ₹81.00 as discount?',
    );
    // Once confirmed, the bill is sent as it always was: fully paid, the shortfall as discount.
    expect(fromPaise(totals.netSentPaise)).toBe(100);
    expect(fromPaise(totals.discountSentPaise)).toBe(81.4);
  });
});

describe('cart lines', () => {
  it('takes units first-expiry-first-out, after what the cart already holds', () => {
    const batches = [batch('a', 6), batch('b', 10)];
    let cart = applyAllocation([], allocateUnits(batches, [], 10), {
      productId: 'p',
      productName: 'P',
      gstPercent: 12,
    });
    expect(cart.map((l) => [l.batchId, l.quantity])).toEqual([
      ['a', 6],
      ['b', 4],
    ]);
    cart = applyAllocation(cart, allocateUnits(batches, cart, 3), { productId: 'p', productName: 'P', gstPercent: 12 });
    expect(cart.map((l) => [l.batchId, l.quantity])).toEqual([
      ['a', 6],
      ['b', 7],
    ]);
    expect(allocateUnits(batches, [line(6, 10, 0, 'a'), line(10, 10, 0, 'b')], 1)).toEqual([]);
    const partial = allocateUnits(batches, [], 20);
    expect(partial.reduce((s, a) => s + a.units, 0)).toBe(16);
  });
  it('starts at the preferred batch and never takes from the batches before it', () => {
    const batches = [batch('a', 5), batch('b', 2), batch('c', 5)];
    expect(allocateUnits(batches, [], 4, 'b').map((a) => [a.batch.batchId, a.units])).toEqual([
      ['b', 2],
      ['c', 2],
    ]);
    expect(allocateUnits(batches, [], 1, 'zz').map((a) => a.batch.batchId)).toEqual(['a']);
  });
  it('never takes from an expired batch, even when it is the one asked for', () => {
    const batches = [batch('a', 2), batch('old', 9, 10, true)];
    expect(allocateUnits(batches, [], 5).map((a) => [a.batch.batchId, a.units])).toEqual([['a', 2]]);
    expect(allocateUnits(batches, [], 1, 'old').map((a) => a.batch.batchId)).toEqual(['a']);
    expect(allocateUnits([batch('old', 9, 10, true)], [], 1)).toEqual([]);
  });
  it('keeps a quantity between 1 and the stock, with the message when cut', () => {
    expect(lineQuantity('', 5)).toEqual({ quantity: 1, message: null });
    expect(lineQuantity('0', 5)).toEqual({ quantity: 1, message: null });
    expect(lineQuantity('9', 5)).toEqual({ quantity: 5, message: 'Only 5 units available in this batch.' });
    expect(lineQuantity(3, 1)).toEqual({ quantity: 1, message: 'Only 1 unit available in this batch.' });
  });
  it('moves a line onto a batch already in the cart', () => {
    const cart = [line(5, 10, 0, 'a', 9), line(4, 10, 0, 'b', 7)];
    const moved = moveToBatch(cart, 0, batch('b', 7));
    expect(moved.cart.map((l) => [l.batchId, l.quantity])).toEqual([['b', 7]]);
    expect(moved.message).toBe('Only 7 units available in this batch.');
  });
  it('labels compositions and types', () => {
    expect(compositionLabel({ moleculeName: 'Paracetamol', compositionStrength: 'Paracetamol 500mg' })).toBe(
      'Paracetamol 500mg',
    );
    expect(compositionLabel({ moleculeName: 'Paracetamol', compositionStrength: '500mg' })).toBe('Paracetamol 500mg');
    expect(compositionLabel({ moleculeName: null, compositionStrength: null })).toBe('');
    expect(typeLabel({ itemType: 'Tablet', manufacturerName: 'Cipla' })).toBe('Tablet · Cipla');
    expect(typeLabel({ itemType: null, manufacturerName: null })).toBe('General');
  });
});

describe('never above MRP', () => {
  // The price before GST as the lookup offers it (or as an older cart kept it), the batch's MRP.
  const cases: Array<{
    name: string;
    qty: number;
    unitPrice: number;
    gst: number;
    mrp: number | null;
    unit: number;
    gstAmount: number;
    total: number;
    atMrp: boolean;
  }> = [
    {
      name: '10 at MRP 22.40 with 12 %',
      qty: 10,
      unitPrice: 20,
      gst: 12,
      mrp: 22.4,
      unit: 20,
      gstAmount: 24,
      total: 224,
      atMrp: true,
    },
    {
      name: 'GST on top of the MRP is taken back into it',
      qty: 10,
      unitPrice: 22.4,
      gst: 12,
      mrp: 22.4,
      unit: 20,
      gstAmount: 24,
      total: 224,
      atMrp: true,
    },
    {
      name: 'an MRP not a whole price before GST',
      qty: 7,
      unitPrice: 8.93,
      gst: 12,
      mrp: 10,
      unit: 8.928571,
      // 70.00 ÷ 1.12 = 62.50 taxable, as a tax invoice states it.
      gstAmount: 7.5,
      total: 70,
      atMrp: true,
    },
    {
      name: 'a sale price above the MRP, 5 %',
      qty: 3,
      unitPrice: 25,
      gst: 5,
      mrp: 22.4,
      unit: 21.333333,
      gstAmount: 3.2,
      total: 67.2,
      atMrp: true,
    },
    {
      // A strip of 15 at MRP 52.00: 30 units total 104.00, taxable 92.86 and GST 11.14 (12 %),
      // never a unit price rounded first (30 × 3.10 = 93.00 and 11.00, which is 11.83 %).
      name: '30 units totalling 104.00 at MRP, 12 %',
      qty: 30,
      unitPrice: 3.1,
      gst: 12,
      mrp: 52 / 15,
      unit: 3.095238,
      gstAmount: 11.14,
      total: 104,
      atMrp: true,
    },
    {
      name: 'no GST: the MRP itself',
      qty: 3,
      unitPrice: 10,
      gst: 0,
      mrp: 10,
      unit: 10,
      gstAmount: 0,
      total: 30,
      atMrp: true,
    },
    {
      name: 'below the MRP is untouched',
      qty: 5,
      unitPrice: 18,
      gst: 18,
      mrp: 22.4,
      unit: 18,
      gstAmount: 16.2,
      total: 106.2,
      atMrp: false,
    },
    {
      name: 'no MRP caps nothing',
      qty: 1,
      unitPrice: 80,
      gst: 12,
      mrp: 0,
      unit: 80,
      gstAmount: 9.6,
      total: 89.6,
      atMrp: false,
    },
    {
      name: 'an MRP not known',
      qty: 7,
      unitPrice: 8.93,
      gst: 12,
      mrp: null,
      unit: 8.93,
      gstAmount: 7.5,
      total: 70.01,
      atMrp: false,
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const l = { ...line(c.qty, c.unitPrice, c.gst), mrp: c.mrp === null ? null : rupees(c.mrp) };
      const m = lineMoney(l);
      expect(m.unitPrice).toBe(c.unit);
      expect(fromPaise(m.gstPaise)).toBe(c.gstAmount);
      expect(fromPaise(m.totalPaise)).toBe(c.total);
      expect(m.atMrp).toBe(c.atMrp);
      const [sent] = saleItems([l]);
      expect(sent).toMatchObject({ unitPrice: c.unit, taxAmount: c.gstAmount, lineTotal: c.total });
    });
  }
  it('bills 224.00 for 10 units at MRP 22.40 with 12 % GST', () => {
    const cart = applyAllocation([], allocateUnits([{ ...batch('a', 20, 20), mrp: rupees(22.4) }], [], 10), {
      productId: 'p',
      productName: 'P',
      gstPercent: 12,
    });
    expect(cart[0].mrp).toBe(22.4);
    const t = billTotals({ cart, discountText: '0', paymentModeId: CARD, amountText: '224' });
    expect(saleRefusal(cart.length, t)).toBeNull();
    expect([t.grossPaise, t.gstPaise, t.netSentPaise]).toEqual([20000, 2400, 22400]);
  });
});
