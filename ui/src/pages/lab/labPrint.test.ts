import { afterEach, describe, expect, it } from 'vitest';
import type { LabReportDetail, LabReportSummary } from '../../lib/commands/lab';
import { readLabTechnicianSettings } from '../../stores/labTechnician';
import { printedEntries } from './LabReportPrintView';

const report = (id: string, templateName: string, isVoid = false) =>
  ({ id, templateName, isVoid, reportType: 'panel' }) as LabReportSummary;

describe('the printed lab report', () => {
  it('holds the tests that were not cancelled, in panel order', () => {
    const detail = {
      report: report('u', 'Urine R/E'),
      fields: [],
      bundleReports: [
        { report: report('u', 'Urine R/E'), fields: [] },
        { report: report('l', 'LFT', true), fields: [] },
        { report: report('c', 'CBC'), fields: [] },
      ],
    } as LabReportDetail;
    expect(printedEntries(detail).map((e) => e.report.id)).toEqual(['c', 'u']);
    // A detail without a bundle prints its own test.
    expect(printedEntries({ ...detail, bundleReports: [] }).map((e) => e.report.id)).toEqual(['u']);
  });
});

describe('the technician record', () => {
  afterEach(() => localStorage.clear());
  it('reads the stored record over the defaults, and the defaults from text that is not JSON', () => {
    localStorage.setItem('kalvix-lite:lab-technician-settings', '{"name":"R. Prakash","signatureDataUrl":7}');
    expect(readLabTechnicianSettings()).toEqual({ name: 'R. Prakash', qualification: '', signatureDataUrl: null });
    localStorage.setItem('kalvix-lite:lab-technician-settings', '{not json');
    expect(readLabTechnicianSettings()).toEqual({ name: '', qualification: '', signatureDataUrl: null });
  });
});
