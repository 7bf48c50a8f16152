// Typed calls of the billing side of diagnostic orders: cancelling tests and unpaid orders,
// voiding a paid diagnostic bill with its refunds, and billing voided studies again.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

/** Takes one unpaid test off its order and its bill; answers the discount it cleared. */
export const cancelLabTest = (reportId: string) =>
  invokeCommand<{ clearedDiscount: Money }>('cancel_lab_test', { reportId });

/** Cancels a whole unpaid lab order together with its bill. */
export const cancelLabOrder = (reportId: string) => invokeCommand<null>('cancel_lab_order', { reportId });

/** Refunds every payment of a paid lab, X-ray or USG bill and voids it. */
export const voidDiagnosticOrder = (invoiceId: string) =>
  invokeCommand<{ refundedAmount: Money }>('void_diagnostic_order', { invoiceId });

/** Cancels an unpaid X-ray or USG order with its bill, for good. */
export const cancelDiagnosticOrder = (invoiceId: string) =>
  invokeCommand<null>('cancel_diagnostic_order', { invoiceId });

/** Puts the studies of a voided X-ray or USG bill on a new bill at today's prices. */
export const rebillDiagnosticOrder = (invoiceId: string) =>
  invokeCommand<null>('rebill_diagnostic_order', { invoiceId });
