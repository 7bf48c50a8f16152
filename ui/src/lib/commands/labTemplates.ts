// Typed calls of the lab test catalogue: templates with their parameters, prices and ranges.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

export type LabReportType = 'panel' | 'freetext';
export type LabFieldType = 'numeric' | 'text';

export interface LabTemplateSummary {
  id: string;
  name: string;
  category: string | null;
  reportType: LabReportType;
  isBuiltin: boolean;
  defaultPrice: Money;
}

export interface LabTemplateField {
  id: string;
  templateId: string;
  sortOrder: number;
  fieldName: string;
  unit: string | null;
  referenceRange: string | null;
  fieldType: LabFieldType;
}

export interface LabTemplateDetail {
  template: LabTemplateSummary;
  fields: LabTemplateField[];
}

export interface LabTemplateFieldInput {
  fieldName: string;
  unit: string | null;
  referenceRange: string | null;
  fieldType: LabFieldType;
}

/** Built-ins first, then by category and name. */
export const listLabTemplates = () => invokeCommand<LabTemplateSummary[]>('list_lab_templates', {});

export const getLabTemplate = (templateId: string) =>
  invokeCommand<LabTemplateDetail>('get_lab_template', { templateId });

export interface CreateLabTemplateArgs {
  name: string;
  category: string | null;
  defaultPrice: Money;
  fields: LabTemplateFieldInput[];
}

export const createLabTemplate = (args: CreateLabTemplateArgs) =>
  invokeCommand<LabTemplateDetail>('create_lab_template', { ...args });

export const updateLabTemplatePrice = (templateId: string, defaultPrice: Money) =>
  invokeCommand<LabTemplateDetail>('update_lab_template_price', { templateId, defaultPrice });

/** Stored as sent: the screen trims and sends null for an empty range. */
export const updateTemplateFieldReference = (fieldId: string, referenceRange: string | null) =>
  invokeCommand<null>('update_template_field_reference', { fieldId, referenceRange });

export const reorderLabTemplateFields = (templateId: string, fieldIds: string[]) =>
  invokeCommand<LabTemplateDetail>('reorder_lab_template_fields', { templateId, fieldIds });

export const deleteLabTemplate = (templateId: string) => invokeCommand<null>('delete_lab_template', { templateId });
