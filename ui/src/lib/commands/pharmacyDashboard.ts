// The procurement lists the pharmacy dashboard counts: low-stock products and goods receipts
// still owing money. Only the fields the dashboard reads are typed here.
import { invokeCommand } from '../invoke';

/** Products whose stock is not above their minimum (the dashboard reads only the count). */
export const listLowStockProducts = () =>
  invokeCommand<unknown[]>('list_inventory_products', {
    organizationId: null,
    facilityId: null,
    search: null,
    status: 'low',
  });

export interface PurchasePaymentState {
  paymentStatus: string;
}

/** Every goods receipt with its payment state. */
export const listPurchasesForDashboard = () =>
  invokeCommand<PurchasePaymentState[]>('list_purchases', {
    organizationId: null,
    facilityId: null,
    startDate: null,
    endDate: null,
    search: null,
  });
