import { describe, expect, it } from 'vitest';
import { rupees as amount } from '../../lib/money';
import { countLabel, grnCountText, grnStatusBadge, rupees, supplierStatus } from './supplierTexts';

describe('supplier texts', () => {
  it('rounds to whole rupees with Indian grouping', () => {
    expect(rupees(amount(1234.5))).toBe('₹1,235');
    expect(rupees(amount(123456.7))).toBe('₹1,23,457');
    expect(rupees(amount(0.4))).toBe('₹0');
  });

  it('counts in the singular for one', () => {
    expect(countLabel(1)).toBe('1 supplier');
    expect(countLabel(3)).toBe('3 suppliers');
    expect(grnCountText(1)).toBe('1 GRN');
    expect(grnCountText(2)).toBe('2 GRNs');
  });

  it('marks a voided GRN voided whatever its payment status', () => {
    expect(grnStatusBadge({ isVoid: true, paymentStatus: 'pending' })).toEqual({ text: 'voided', variant: 'danger' });
    expect(grnStatusBadge({ isVoid: false, paymentStatus: 'pending' })).toEqual({
      text: 'pending',
      variant: 'neutral',
    });
    expect(grnStatusBadge({ isVoid: false, paymentStatus: 'paid' }).variant).toBe('success');
    expect(grnStatusBadge({ isVoid: false, paymentStatus: 'partial' }).variant).toBe('warning');
  });

  it('puts a follow-up before activity', () => {
    expect(supplierStatus({ pendingInformedOrders: 1, purchaseCount: 5 }).label).toBe('Order Follow-up Pending');
    expect(supplierStatus({ pendingInformedOrders: 0, purchaseCount: 5 }).label).toBe('Active');
    expect(supplierStatus({ pendingInformedOrders: 0, purchaseCount: 0 })).toEqual({
      label: 'Unused',
      variant: 'neutral',
    });
  });
});
