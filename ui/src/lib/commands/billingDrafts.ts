// Typed calls of billing drafts.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

export interface DraftLineItem {
  description: string;
  quantity: number;
  unitPrice: Money;
}

export interface BillingDraft {
  id: string;
  patientId: string | null;
  sourceType: 'OP' | 'IP';
  sourceId: string | null;
  items: DraftLineItem[];
  discountAmount: Money;
  taxAmount: Money;
  createdAt: string;
  updatedAt: string;
  /** The patient's name, read with the row; null without a patient on file. */
  patientName: string | null;
}

export interface SaveBillingDraftArgs {
  id: string | null;
  patientId: string | null;
  sourceType: 'OP' | 'IP';
  sourceId: string | null;
  items: DraftLineItem[];
  discountAmount: Money;
  taxAmount: Money;
}

export const saveBillingDraft = (args: SaveBillingDraftArgs) =>
  invokeCommand<BillingDraft>('save_billing_draft', { ...args });

/** Newest update first, at most 100. */
export const listBillingDrafts = () => invokeCommand<BillingDraft[]>('list_billing_drafts');

export const deleteBillingDraft = (id: string) => invokeCommand<null>('delete_billing_draft', { id });
