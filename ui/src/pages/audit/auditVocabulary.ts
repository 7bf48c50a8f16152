// The words of the audit log: its action filter, the badge of each action, the names of the
// audited entities and the sentence of a change.
import type { BadgeVariant } from '../../components/Badge';

export const AUDIT_PAGE_SIZE = 50;

/** The action filter's choices, in their order. */
export const AUDIT_ACTIONS = [
  'insert',
  'update',
  'void',
  'cancel',
  'discharge',
  'finalize',
  'archive',
  'restore',
  'price_change',
  'stock_change',
  'batch_edit',
] as const;

const ACTION_VARIANTS: Record<string, BadgeVariant> = {
  insert: 'success',
  finalize: 'success',
  void: 'danger',
  cancel: 'danger',
  archive: 'danger',
  update: 'info',
  restore: 'info',
  discharge: 'info',
  batch_edit: 'warning',
  stock_change: 'warning',
  price_change: 'warning',
};

/** The action with its underscores turned into blanks. */
export function actionText(action: string): string {
  return action.replace(/_/g, ' ');
}

export function actionBadgeVariant(action: string): BadgeVariant {
  return Object.prototype.hasOwnProperty.call(ACTION_VARIANTS, action) ? ACTION_VARIANTS[action] : 'neutral';
}

export const AUDIT_ENTITY_LABELS: Record<string, string> = {
  sale_payments: 'Sale Payment',
  purchase_items: 'Purchase Item',
  sales: 'Sale',
  lab_reports: 'Lab Report',
  invoices: 'Invoice',
  grn: 'Goods Receipt',
  purchase_order: 'Purchase Order',
  stock_adjustment: 'Stock Adjustment',
  products: 'Product',
  batches: 'Batch',
  x_ray_studies: 'X-Ray Study',
  patients: 'Patient',
  visits: 'Visit',
  admissions: 'Admission',
  discharge: 'Discharge',
  returns: 'Return',
  void_reasons: 'Void Record',
  op_visits: 'OP Visit',
  ip_admissions: 'IP Admission',
  payments: 'Payment',
  lab_tests: 'Lab Test',
  usg_studies: 'USG Study',
};

export function entityLabel(entity: string): string {
  return Object.prototype.hasOwnProperty.call(AUDIT_ENTITY_LABELS, entity) ? AUDIT_ENTITY_LABELS[entity] : entity;
}

const ACTION_WORDS: Record<string, string> = {
  insert: 'added',
  update: 'updated',
  void: 'voided',
  cancel: 'cancelled',
  archive: 'archived',
  restore: 'restored',
  finalize: 'finalized',
  discharge: 'discharged',
  stock_change: 'stock adjusted',
  price_change: 'price changed',
  batch_edit: 'batch updated',
};

/** The What Changed text: the entity's label and a word for the action. */
export function describeAuditChange(action: string, entity: string): string {
  const word = Object.prototype.hasOwnProperty.call(ACTION_WORDS, action) ? ACTION_WORDS[action] : action;
  return `${entityLabel(entity)} ${word}`;
}

/** Pages of a total: at least one. */
export function auditPageCount(total: number, pageSize: number = AUDIT_PAGE_SIZE): number {
  return Math.max(1, Math.ceil(total / pageSize));
}

/** A before or after image for reading: parsed and indented, or the raw text when it is not JSON. */
export function formatAuditJson(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

/** A module id shown capitalised. */
export function capitalised(text: string): string {
  return text ? text.charAt(0).toUpperCase() + text.slice(1) : text;
}
