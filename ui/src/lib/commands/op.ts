// Typed calls of the OP visit commands.
import { invokeCommand } from '../invoke';

export type OpVisitStatus = 'open' | 'closed' | 'cancelled';

export interface OpVisit {
  id: string;
  visitNumber: string;
  patientId: string;
  visitDate: string;
  doctorName: string | null;
  department: string | null;
  serviceDescription: string | null;
  status: OpVisitStatus | string;
  notes: string | null;
  cancelledAt: string | null;
  cancelReason: string | null;
  /** The patient's name, read with the row; null when the patient is not on file. */
  patientName: string | null;
}

export interface RegisterOpVisitArgs {
  patientId: string;
  doctorName: string | null;
  department: string | null;
  serviceDescription: string | null;
  notes: string | null;
}

export const registerOpVisit = (args: RegisterOpVisitArgs) => invokeCommand<OpVisit>('register_op_visit', { ...args });

export const closeOpVisit = (visitId: string) => invokeCommand<OpVisit>('close_op_visit', { visitId });

export const cancelOpVisit = (visitId: string, reason: string | null) =>
  invokeCommand<OpVisit>('cancel_op_visit', { visitId, reason });

/** Gives an OP bill made without a visit a closed visit of its own. */
export const createOpVisitFromInvoice = (invoiceId: string) =>
  invokeCommand<OpVisit>('create_op_visit_from_invoice', { invoiceId });

/** The most visits the desk's list is answered: the newest. */
export const OP_VISIT_LIST_LIMIT = 250;

/** The newest 250 visits, or every visit of one patient. */
export const listOpVisits = (patientId: string | null) => invokeCommand<OpVisit[]>('list_op_visits', { patientId });

export const getOpVisit = (visitId: string) => invokeCommand<OpVisit>('get_op_visit', { visitId });
