// Typed calls of dispense links: a pharmacy sale reference recorded against an OP visit or an IP
// admission.
import { invokeCommand } from '../invoke';

export interface PharmacyDispenseLink {
  id: string;
  patientId: string;
  sourceType: 'OP' | 'IP';
  sourceId: string;
  pharmacySaleReference: string;
  invoiceId: string | null;
  notes: string | null;
  linkedAt: string;
}

export interface LinkPharmacyDispenseArgs {
  patientId: string;
  sourceType: 'OP' | 'IP';
  sourceId: string;
  pharmacySaleReference: string;
  invoiceId: string | null;
  notes: string | null;
}

export const linkPharmacyDispense = (args: LinkPharmacyDispenseArgs) =>
  invokeCommand<PharmacyDispenseLink>('link_pharmacy_dispense', { ...args });

/** Newest first. */
export const listPharmacyDispenseLinks = (sourceType: 'OP' | 'IP', sourceId: string) =>
  invokeCommand<PharmacyDispenseLink[]>('list_pharmacy_dispense_links', { sourceType, sourceId });
