// Typed calls of the point of sale's parked bill (one per installation, owned by a window).
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

/** One cart line of the point of sale. */
export interface PosDraftItem {
  batchId: string;
  productId: string;
  productName: string;
  batchNumber: string;
  expiry: string;
  quantity: number;
  unitPrice: Money;
  gstPercent: number;
  stockQty: number;
  /** The batch's MRP, tax included, when known: a line at its MRP totals quantity × MRP. */
  mrp?: Money | null;
}

/** What a parked bill holds, as saved and as read back. */
interface PosDraftContent {
  patientId: string | null;
  doctorId: string | null;
  doctorName: string;
  items: PosDraftItem[];
  paymentModeId: string;
  paymentAmount: string;
  paymentReference: string;
}

export interface PosSessionDraft extends PosDraftContent {
  updatedAt: string;
}

export interface SavePosDraftArgs extends PosDraftContent {
  sessionId: string;
}

export const savePosSessionDraft = (args: SavePosDraftArgs) =>
  invokeCommand<null>('save_pos_session_draft', { ...args });

/** The draft saved by this window, or null. */
export const getPosSessionDraft = (sessionId: string) =>
  invokeCommand<PosSessionDraft | null>('get_pos_session_draft', { sessionId });

export const clearPosSessionDraft = () => invokeCommand<null>('clear_pos_session_draft', {});
