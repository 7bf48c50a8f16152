// Typed calls of the imaging desk: the USG and X-ray study catalogues and their orders.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

export type ImagingKind = 'xray' | 'usg';

export interface StudyTemplate {
  id: string;
  name: string;
  category: string | null;
  isBuiltin: boolean;
  defaultPrice: Money;
}

export interface ImagingOrderSummary {
  id: string;
  invoiceId: string | null;
  patientId: string;
  patientName: string;
  patientPhone: string;
  printMrn: string | null;
  templateName: string;
  doctorName: string | null;
  isVoid: boolean;
  voidedAt: string | null;
  /** "cancelled" (never billable again) or "bill_voided" (billable again). */
  voidReason: string | null;
  createdAt: string;
  orderDate: string;
}

// Each modality's command names, written out so a name leads here.
const COMMANDS = {
  xray: {
    listTemplates: 'list_xray_templates',
    createTemplate: 'create_xray_template',
    updatePrice: 'update_xray_template_price',
    order: 'order_xray_tests',
    listOrders: 'list_xray_orders',
  },
  usg: {
    listTemplates: 'list_usg_templates',
    createTemplate: 'create_usg_template',
    updatePrice: 'update_usg_template_price',
    order: 'order_usg_tests',
    listOrders: 'list_usg_orders',
  },
} as const;

export const listStudyTemplates = (kind: ImagingKind) =>
  invokeCommand<StudyTemplate[]>(COMMANDS[kind].listTemplates, {});

export interface CreateStudyTemplateArgs {
  name: string;
  category: string | null;
  defaultPrice: Money;
}

export const createStudyTemplate = (kind: ImagingKind, args: CreateStudyTemplateArgs) =>
  invokeCommand<StudyTemplate>(COMMANDS[kind].createTemplate, { ...args });

export const updateStudyTemplatePrice = (kind: ImagingKind, templateId: string, defaultPrice: Money) =>
  invokeCommand<StudyTemplate>(COMMANDS[kind].updatePrice, { templateId, defaultPrice });

export interface OrderStudiesArgs {
  patientId: string;
  templateIds: string[];
  doctorName: string | null;
  printMrn: string | null;
  orderDate: string | null;
}

/** The rows of the new order. */
export const orderStudies = (kind: ImagingKind, args: OrderStudiesArgs) =>
  invokeCommand<ImagingOrderSummary[]>(COMMANDS[kind].order, { ...args });

/** The most studies the list is answered: the newest. */
export const IMAGING_ORDER_LIST_LIMIT = 250;

/** Newest first, void rows included, at most 250. */
export const listImagingOrders = (kind: ImagingKind, patientId: string | null) =>
  invokeCommand<ImagingOrderSummary[]>(COMMANDS[kind].listOrders, { patientId });
