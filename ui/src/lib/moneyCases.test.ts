// The money case table that the backend's tests read as well (tests/backend/money_cases_test.cpp):
// the point of sale's lines and totals and the sales history's returns must reckon every case as
// the table and the backend do, so the screen and the store cannot drift apart.
import { describe, expect, it } from 'vitest';
import cases from '../../../tests/fixtures/money_cases.json';
import type { PosDraftItem } from './commands/posDraft';
import type { SaleItemDetail } from './commands/pharmacySales';
import { add, fromPaise, paymentStatus, rupees, sum, type Money } from './money';
import { PAYMENT_MODES } from '../pages/billing/paymentModes';
import { billTotals, lineMoney, saleItems, salePayments } from '../pages/pos/posRules';
import { returnMoney } from './money';
import { approxRefund, paymentBadge, returnItems } from '../pages/salesHistory/salesHistoryRules';

const MODES: Record<string, string> = Object.fromEntries(
  ['cash', 'card', 'upi', 'credit'].map((name) => [name, PAYMENT_MODES.find((m) => m.name.toLowerCase() === name)!.id]),
);

interface CaseLine {
  quantity: number;
  unitPrice: number;
  gstPercent: number;
  mrp: number;
}

function cartLine(l: CaseLine, i: number): PosDraftItem {
  return {
    batchId: `b${i}`,
    productId: `p${i}`,
    productName: `P${i}`,
    batchNumber: `B${i}`,
    expiry: '2027-01-31',
    quantity: l.quantity,
    unitPrice: rupees(l.unitPrice),
    gstPercent: l.gstPercent,
    stockQty: 1000,
    mrp: rupees(l.mrp),
  };
}

describe('money cases: sale lines', () => {
  for (const c of cases.lines) {
    it(c.name, () => {
      const m = lineMoney(cartLine(c, 0));
      expect(m.unitPrice).toBe(c.billedUnitPrice);
      expect([fromPaise(m.grossPaise), fromPaise(m.gstPaise), fromPaise(m.totalPaise)]).toEqual([
        c.taxable,
        c.gst,
        c.total,
      ]);
      expect(m.atMrp).toBe(c.atMrp);
    });
  }
  for (const c of cases.mrpCaps) {
    it(`MRP cap: ${c.name}`, () => {
      const line = { quantity: 1, unitPrice: rupees(c.salePrice), gstPercent: c.gstPercent, mrp: rupees(c.mrp) };
      expect(lineMoney(line).unitPrice).toBe(c.offered);
    });
  }
});

describe('money cases: payment states', () => {
  for (const c of cases.paymentStates) {
    it(`${c.paid} of ${c.total} is ${c.status}`, () => {
      expect(paymentStatus(rupees(c.paid), rupees(c.total))).toBe(c.status);
    });
  }
  for (const c of cases.shownStatuses) {
    it(`sales history: ${c.name}`, () => {
      const bill = {
        paymentStatus: c.paymentStatus,
        netAmount: rupees(c.netAmount),
        returnedAmount: rupees(c.returnedAmount),
        amountPaid: rupees(c.amountPaid),
      };
      expect(paymentBadge(bill).text).toBe(c.shown);
    });
  }
});

describe('money cases: bills and their returns', () => {
  for (const bill of cases.bills) {
    it(bill.name, () => {
      const cart = bill.lines.map(cartLine);
      const items = saleItems(cart);
      const gross = cart.reduce((sum, l) => sum + lineMoney(l).grossPaise, 0);
      const tax = sum(items.map((i) => i.taxAmount));
      expect([fromPaise(gross), tax]).toEqual([bill.sent.gross, bill.sent.tax]);
      if (bill.received !== undefined) {
        // Made at the point of sale: its totals and payment are what the screen sends.
        const totals = billTotals({
          cart,
          discountText: bill.discount ?? '0',
          paymentModeId: MODES[bill.mode],
          amountText: bill.received,
        });
        expect(fromPaise(totals.discountSentPaise)).toBe(bill.sent.discount);
        expect(fromPaise(totals.netSentPaise)).toBe(bill.sent.net);
        const payments = salePayments(totals, MODES[bill.mode], '');
        expect(sum(payments.map((p) => p.amount))).toBe(bill.sent.paid);
      }
      expect(paymentStatus(rupees(bill.sent.paid), rupees(bill.sent.net))).toBe(bill.status);

      // The sales history's view of the bill, as the backend answers it, after each return.
      const sale: { paymentStatus: string; netAmount: Money; amountPaid: Money; returnedAmount: Money } = {
        paymentStatus: bill.status,
        netAmount: rupees(bill.sent.net),
        amountPaid: rupees(bill.sent.paid),
        returnedAmount: rupees(0),
      };
      const detail: SaleItemDetail[] = items.map((item, i) => ({
        saleItemId: `l${i}`,
        productName: `P${i}`,
        itemType: null,
        composition: null,
        batchNumber: `B${i}`,
        expiryDate: '2027-01-31',
        quantity: item.quantity,
        unitPrice: item.unitPrice,
        discountAmount: rupees(0),
        taxAmount: item.taxAmount,
        lineTotal: item.lineTotal,
        qtyReturned: 0,
        qtyRemaining: item.quantity,
        gstPercent: item.gstPercent,
      }));
      for (const step of bill.returns) {
        const typed = Object.fromEntries(detail.map((d, i) => [d.saleItemId, String(step.units[i])]));
        // The preview is the refund the store will make; a price sent with the units ('unitPrices',
        // sent by the backend's copy of this case) changes nothing.
        expect(approxRefund(sale, detail, typed)).toBe(step.refund);
        const sent = returnItems(detail, typed);
        sent.forEach((s) => expect(s.gstPercent).toBe(detail.find((d) => d.saleItemId === s.saleItemId)!.gstPercent));
        const entries = sent.map((s) => ({
          line: detail.findIndex((d) => d.saleItemId === s.saleItemId),
          units: s.quantity,
        }));
        const money = returnMoney(sale, detail, entries);
        expect([money.value, money.refund, money.paidAfter, money.status]).toEqual([
          step.value,
          step.refund,
          step.paidAfter,
          step.status,
        ]);
        sale.amountPaid = money.paidAfter;
        sale.returnedAmount = add(sale.returnedAmount, money.value);
        sale.paymentStatus = money.status;
        for (const e of entries) {
          detail[e.line].qtyReturned += e.units;
          detail[e.line].qtyRemaining -= e.units;
        }
        expect(paymentBadge(sale).text).toBe(step.shown);
      }
    });
  }
});
