// Typed calls of the supplier master: the picker list, the directory with its purchase figures,
// a supplier's latest GRNs, saving and deleting.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

export interface SupplierRow {
  id: string;
  name: string;
}

/** Every supplier by name. */
export const listSuppliers = (organizationId: string | null, facilityId: string | null) =>
  invokeCommand<SupplierRow[]>('list_suppliers', { organizationId, facilityId });

/** A supplier with its purchase figures; `pendingDues` is what its live GRNs still owe. */
export interface SupplierDirectoryRow {
  id: string;
  name: string;
  phone: string | null;
  address: string | null;
  purchaseCount: number;
  lastPurchaseDate: string | null;
  totalBusinessValue: Money;
  pendingDues: Money;
  /** Supplier orders not yet received. */
  pendingInformedOrders: number;
  /** When the stored supplier last changed: an edit sends back the one its form was filled with. */
  updatedAt: string;
}

export interface SupplierRecentGrnRow {
  purchaseId: string;
  grnNumber: string | null;
  invoiceNumber: string;
  invoiceDate: string;
  totalAmount: Money;
  paymentStatus: string;
  /** A voided GRN keeps the status its amounts give; this tells it apart. */
  isVoid: boolean;
}

export const listSuppliersDirectory = (
  organizationId: string | null,
  facilityId: string | null,
  search: string | null,
) => invokeCommand<SupplierDirectoryRow[]>('list_suppliers_directory', { organizationId, facilityId, search });

/** The supplier's latest eight GRNs, newest first. */
export const listSupplierRecentGrns = (supplierId: string, organizationId: string | null, facilityId: string | null) =>
  invokeCommand<SupplierRecentGrnRow[]>('list_supplier_recent_grns', { supplierId, organizationId, facilityId });

export interface SaveSupplierArgs {
  id: string | null;
  name: string;
  phone: string | null;
  address: string | null;
  organizationId: string | null;
  facilityId: string | null;
  userId: string | null;
  /**
   * The `updatedAt` of the supplier the form edits: the save is refused, and nothing written,
   * when the supplier has changed since. Null for a new supplier.
   */
  updatedAt: string | null;
}

export const saveSupplier = (args: SaveSupplierArgs) =>
  invokeCommand<SupplierDirectoryRow>('save_supplier', { ...args });

export const deleteSupplier = (id: string, userId: string | null) =>
  invokeCommand<null>('delete_supplier', { id, userId });
