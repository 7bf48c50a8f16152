import { describe, expect, test } from 'vitest';
import { actionBadgeVariant, auditPageCount, describeAuditChange, formatAuditJson } from '../audit/auditVocabulary';
import { formatMirrorCell, MIRROR_DATASET_COLUMNS, parsePayloadObject } from './mirrorDatasets';
import { withDrafts } from './ReportSourcesPanel';
import { sourceSyncState } from './reportSources';
import type { ReportSourceStatus } from '../../lib/commands/reportSync';

const NOW = Date.parse('2026-12-14T10:00:00.000Z');
const minutesAgo = (m: number) => new Date(NOW - m * 60_000).toISOString();

describe('sourceSyncState', () => {
  const base = { enabled: 1, sourceUrl: 'http://100.101.1.3:47831', lastError: null, lastSyncAt: minutesAgo(9) };
  test.each([
    ['synced 9 minutes ago', base, 'connected'],
    ['synced 11 minutes ago', { ...base, lastSyncAt: minutesAgo(11) }, 'stale'],
    ['a time that does not parse', { ...base, lastSyncAt: 'yesterday-ish' }, 'stale'],
    [
      'an error right after a sync',
      { ...base, lastSyncAt: minutesAgo(0), lastError: 'Source is unavailable: x' },
      'error',
    ],
    ['never synced', { ...base, lastSyncAt: null }, 'never_synced'],
    ['disabled, whatever else', { ...base, enabled: 0, lastError: 'x' }, 'disabled'],
    ['enabled without a URL', { ...base, sourceUrl: '' }, 'disabled'],
  ] as const)('%s', (_name, status, state) => {
    expect(sourceSyncState(status, NOW)).toBe(state);
  });
});

describe('audit vocabulary', () => {
  test('pages: at least one, a total of 120 gives three', () => {
    expect(auditPageCount(0)).toBe(1);
    expect(auditPageCount(50)).toBe(1);
    expect(auditPageCount(120)).toBe(3);
  });
  test('an action outside the vocabulary is neutral and named as stored', () => {
    expect(actionBadgeVariant('create')).toBe('neutral');
    expect(describeAuditChange('create', 'discharge_summaries')).toBe('discharge_summaries create');
    expect(actionBadgeVariant('toString')).toBe('neutral');
  });
  test('known actions and entities', () => {
    expect(describeAuditChange('stock_change', 'purchase_items')).toBe('Purchase Item stock adjusted');
    expect(describeAuditChange('void', 'sales')).toBe('Sale voided');
    expect(actionBadgeVariant('price_change')).toBe('warning');
    expect(actionBadgeVariant('void')).toBe('danger');
  });
  test('images are indented, or shown raw when they are not JSON', () => {
    expect(formatAuditJson('{"a":1}')).toBe('{\n  "a": 1\n}');
    expect(formatAuditJson('not json')).toBe('not json');
  });
});

describe('mirror cells', () => {
  test('a payload that is not an object gives no fields', () => {
    for (const text of ['[1,2]', 'null', '42', '"x"', '{broken']) expect(parsePayloadObject(text)).toEqual({});
    expect(parsePayloadObject('{"billNumber":"PRM/1"}')).toEqual({ billNumber: 'PRM/1' });
  });
  test('cells by kind', () => {
    expect(formatMirrorCell(null, 'currency')).toBe('—');
    expect(formatMirrorCell('', undefined)).toBe('—');
    expect(formatMirrorCell(undefined, 'flag')).toBe('—');
    expect(formatMirrorCell(1, 'flag')).toBe('Yes');
    expect(formatMirrorCell(true, 'flag')).toBe('Yes');
    expect(formatMirrorCell(0, 'flag')).toBe('No');
    expect(formatMirrorCell('12.5', 'currency')).toBe('12.5');
    expect(formatMirrorCell(12, 'number')).toBe('12');
    expect(formatMirrorCell({ a: 1 })).toBe('{"a":1}');
    expect(formatMirrorCell('<b>x</b>')).toBe('<b>x</b>');
  });
  test('every module offers its datasets, first one first', () => {
    expect(MIRROR_DATASET_COLUMNS.reception[0].id).toBe('op_visits');
    expect(MIRROR_DATASET_COLUMNS.pharmacy.map((d) => d.id)).toEqual([
      'sales',
      'sale_returns',
      'purchases',
      'purchase_returns',
      'purchase_payments',
      'supplier_credits',
      'stock_batches',
      'products',
      'schedule_movements',
    ]);
    expect(MIRROR_DATASET_COLUMNS.lab.map((d) => d.label)).toEqual([
      'Lab Orders',
      'Invoices',
      'Payments',
      'X-Ray Orders',
      'USG Orders',
      'Test Catalog',
    ]);
  });
});

describe('report source drafts', () => {
  const source = (moduleName: string, sourceUrl: string | null) => ({ moduleName, sourceUrl }) as ReportSourceStatus;
  test('an arriving overview fills only the modules without a draft', () => {
    const drafts = withDrafts(
      { lab: 'http://typing' },
      {
        sources: [
          source('reception', null),
          source('pharmacy', 'http://100.101.1.3:47831'),
          source('lab', 'http://saved'),
        ],
      },
    );
    expect(drafts).toEqual({ reception: '', pharmacy: 'http://100.101.1.3:47831', lab: 'http://typing' });
  });
});
