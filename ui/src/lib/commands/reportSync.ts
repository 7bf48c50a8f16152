// Typed calls of the audit trails and report sync.
import { invokeCommand } from '../invoke';

/** One audit event of this computer's trail or a mirrored one. */
export interface AuditListRow {
  id: string;
  sourceModule: string;
  /** "this computer" on the local trail. */
  sourceMachine: string;
  happenedAt: string;
  actor: string | null;
  action: string;
  entity: string;
  recordId: string;
  reason: string | null;
  /** JSON texts as the trigger wrote them. */
  beforeJson: string | null;
  afterJson: string | null;
}

export interface AuditListPage {
  events: AuditListRow[];
  /** Events matching the filters on every page, counted only so far past this page. */
  total: number;
  /** Present and true when more events match than `total`: the count stopped there. */
  totalCapped?: boolean;
  /** Present on a search while the trail's older events are still being indexed: how far, in percent. */
  searchIndexPercent?: number;
}

export interface AuditListArgs {
  sourceModule: string | null;
  entity: string | null;
  action: string | null;
  search: string | null;
  startDate: string | null;
  endDate: string | null;
  page: number;
  limit: number;
}

export const listLocalAuditEvents = (args: AuditListArgs) =>
  invokeCommand<AuditListPage>('list_local_audit_events', { ...args });

export const listMirrorAuditEvents = (args: AuditListArgs) =>
  invokeCommand<AuditListPage>('list_mirror_audit_events', { ...args });

export const listAuditEntities = (mirrored: boolean, sourceModule: string | null) =>
  invokeCommand<string[]>('list_audit_entities', { mirrored, sourceModule });

/** One mirrored dataset row of a source. */
export interface MirrorRecordRow {
  sourceModule: string;
  sourceMachine: string;
  dataset: string;
  recordId: string;
  eventDate: string | null;
  /** 0 or 1. */
  isVoid: number;
  /** The source's JSON text of the row; parse it to read its fields. */
  payloadJson: string;
  syncedAt: string;
}

export interface MirrorRecordArgs {
  sourceModule: string;
  dataset: string;
  startDate: string | null;
  endDate: string | null;
  includeVoid: boolean;
  limit: number;
}

export const listMirrorRecords = (args: MirrorRecordArgs) =>
  invokeCommand<MirrorRecordRow[]>('list_mirror_records', { ...args });

/** One report source of the reports computer. */
export interface ReportSourceStatus {
  moduleName: string;
  sourceUrl: string | null;
  /** 0 or 1. */
  enabled: number;
  lastSyncAt: string | null;
  lastError: string | null;
  lastMachine: string | null;
  recordsReceived: number;
  reportCursor: string;
  auditCursor: string;
  mirrorCount: number;
  auditCount: number;
}

export interface ReportSyncOverview {
  sources: ReportSourceStatus[];
}

export const getReportSyncOverview = () => invokeCommand<ReportSyncOverview>('get_report_sync_overview');

export const saveReportSyncSource = (moduleName: string, sourceUrl: string | null, enabled: boolean) =>
  invokeCommand<ReportSyncOverview>('save_report_sync_source', { moduleName, sourceUrl, enabled });

export const testReportSyncSource = (moduleName: string) =>
  invokeCommand<string>('test_report_sync_source', { moduleName });

export const syncReportSourceNow = (moduleName: string) =>
  invokeCommand<ReportSyncOverview>('sync_report_source_now', { moduleName });

export const syncAllReportSources = () => invokeCommand<ReportSyncOverview>('sync_all_report_sources');
