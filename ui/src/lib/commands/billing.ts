// Typed calls of patient billing: invoices, payments and voids.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

export type InvoiceSourceType = 'OP' | 'IP' | 'PHARMACY' | 'LAB' | 'XRAY' | 'USG';
export type PaymentStatus = 'pending' | 'partial' | 'paid' | 'void';
export type ShortfallAction = 'part_payment' | 'discount';

export interface Invoice {
  id: string;
  invoiceNumber: string;
  patientId: string | null;
  sourceType: InvoiceSourceType;
  sourceId: string | null;
  invoiceDate: string;
  grossAmount: Money;
  discountAmount: Money;
  taxAmount: Money;
  netAmount: Money;
  amountPaid: Money;
  paymentStatus: PaymentStatus;
  /** The patient's name and legal name, read with the row; null without a patient on file. */
  patientName: string | null;
  patientLegalName: string | null;
}

export interface InvoiceItem {
  id: string;
  invoiceId: string;
  description: string;
  quantity: number;
  unitPrice: Money;
  amount: Money;
}

export interface InvoicePayment {
  id: string;
  invoiceId: string;
  /** Negative for a refund row. */
  amount: Money;
  /** The mode's name; a refund row's ends in " refund". */
  paymentMode: string;
  referenceNumber: string | null;
  paidAt: string;
}

export interface InvoiceDetail {
  invoice: Invoice;
  items: InvoiceItem[];
  payments: InvoicePayment[];
}

export interface InvoiceItemInput {
  description: string;
  quantity: number;
  unitPrice: Money;
}

export interface BillingItemSuggestion {
  description: string;
  unitPrice: Money;
}

export interface CreateInvoiceArgs {
  patientId: string | null;
  sourceType: InvoiceSourceType;
  sourceId: string | null;
  items: InvoiceItemInput[];
  discountAmount: Money | null;
  taxAmount: Money | null;
}

export const createInvoice = (args: CreateInvoiceArgs) => invokeCommand<InvoiceDetail>('create_invoice', { ...args });

export interface ListInvoicesArgs {
  patientId: string | null;
  paymentStatus: string | null;
  sourceTypes: string[] | null;
}

/** The most invoices the list is answered: the newest. */
export const INVOICE_LIST_LIMIT = 250;

/** Newest first, at most 250. */
export const listInvoices = (args: ListInvoicesArgs) => invokeCommand<Invoice[]>('list_invoices', { ...args });

export const getInvoiceDetail = (invoiceId: string) =>
  invokeCommand<InvoiceDetail>('get_invoice_detail', { invoiceId });

/**
 * The payment rows of several invoices in one call, invoice by invoice in the order given, each
 * invoice's rows oldest first (refunds included), as `getInvoiceDetail` lists them.
 */
export const listInvoicePayments = (invoiceIds: string[]) =>
  invokeCommand<InvoicePayment[]>('list_invoice_payments', { invoiceIds });

/**
 * The payment rows of the invoices that `listInvoices` lists for the same arguments and that have
 * something paid, in the list's order: sent together with the list, not after it.
 */
export const listListedInvoicePayments = (args: ListInvoicesArgs) =>
  invokeCommand<InvoicePayment[]>('list_invoice_payments', { ...args });

export const listBillingItemSuggestions = (query: string) =>
  invokeCommand<BillingItemSuggestion[]>('list_billing_item_suggestions', { query });

export interface SettleInvoicePaymentArgs {
  invoiceId: string;
  amount: Money;
  paymentMode: string;
  referenceNumber: string | null;
  shortfallAction: ShortfallAction | null;
}

export const settleInvoicePayment = (args: SettleInvoicePaymentArgs) =>
  invokeCommand<InvoiceDetail>('settle_invoice_payment', { ...args });

export const voidInvoice = (invoiceId: string) => invokeCommand<InvoiceDetail>('void_invoice', { invoiceId });
