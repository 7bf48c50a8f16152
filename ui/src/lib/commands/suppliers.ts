// Typed calls of the supplier list.
import { invokeCommand } from '../invoke';

export interface SupplierRow {
  id: string;
  name: string;
}

/** Every supplier by name. */
export const listSuppliers = (organizationId: string | null, facilityId: string | null) =>
  invokeCommand<SupplierRow[]>('list_suppliers', { organizationId, facilityId });
