import { useState } from 'react';
import { Download, FileSpreadsheet, RefreshCw } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { Field } from '../../components/Field';
import { PageHeader } from '../../components/PageHeader';
import { Spinner } from '../../components/Spinner';
import { getForm25cReport, listForm25cDoctors } from '../../lib/commands/form25';
import { firstOfMonthIso, formatMoney, localTodayIso } from '../../lib/format';
import { useDateFilter } from '../../lib/useDateFilter';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { ShortPaperNote, usePaperRows } from '../../print/paperRows';
import { form25cFileName } from './form25cFile';
import './form25c.css';

export function Form25cPage() {
  const start = useDateFilter(() => firstOfMonthIso());
  const end = useDateFilter(() => localTodayIso());
  const startDate = start.date;
  const endDate = end.date;
  const [doctor, setDoctor] = useState('');
  const [error, setError] = useState<string | null>(null);

  const doctorList = useLatestAnswer(() => listForm25cDoctors(), [], {
    initial: [] as string[],
    onError: (_text, err) => console.error('Failed to load Form 25.C doctors:', err),
  });
  const doctors = doctorList.value;

  // The last failure stays on screen until an answer replaces it.
  const answer = useLatestAnswer(
    () => getForm25cReport({ startDate: startDate || null, endDate: endDate || null, doctorName: doctor || null }),
    [startDate, endDate, doctor],
    { onAnswer: () => setError(null), onError: setError },
  );
  const report = answer.value;
  const loading = answer.loading;

  const exportCsv = () => {
    if (!report) return;
    const blob = new Blob([report.csv], { type: 'text/csv;charset=utf-8' });
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = form25cFileName(startDate, endDate);
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  };

  const doctorOptions = [{ id: '', name: 'All doctors' }, ...doctors.map((d) => ({ id: d, name: d }))];
  const rows = report?.rows ?? [];
  const laidOut = usePaperRows(report, rows.length);

  // The page is a paper of its own: printed from the browser, the register runs on over as many
  // sheets as it needs, without the window's menu and banners.
  return (
    <div className="form25c-page print-page">
      <PageHeader
        title="Form 25.C"
        subtitle={
          <>
            Auto-generated OP professional services register from OP visits and recorded receipts.
            <span className="form25c-page__muted">
              Records appear here only after the related OP billing is completed and payment is recorded.
            </span>
          </>
        }
      />
      <div className="form25c-page__body">
        <Card title="Filters" className="form25c-page__filters">
          <div className="form25c-page__row">
            <Field id="form25c-start" label="Start Date">
              <input id="form25c-start" className="k-input" type="date" {...start.field} />
            </Field>
            <Field id="form25c-end" label="End Date">
              <input id="form25c-end" className="k-input" type="date" {...end.field} />
            </Field>
            <Field id="form25c-doctor" label="Doctor" className="form25c-page__doctor">
              <Combobox
                id="form25c-doctor"
                options={doctorOptions}
                loading={doctorList.loading}
                value={doctor}
                onChange={setDoctor}
                placeholder="All doctors"
                ariaLabel="Doctor"
              />
            </Field>
            <Button className="print-hidden" onClick={answer.reload} disabled={loading}>
              {loading ? <Spinner size={14} /> : <RefreshCw size={14} aria-hidden="true" />}
              Refresh
            </Button>
            <Button className="print-hidden" variant="secondary" onClick={exportCsv} disabled={loading || !report}>
              <Download size={14} aria-hidden="true" />
              Export CSV
            </Button>
          </div>
        </Card>
        {error ? (
          <p className="form25c-page__error">{error}</p>
        ) : report ? (
          <p className="form25c-page__summary">
            {rows.length} receipt row{rows.length === 1 ? '' : 's'} · Total fees received{' '}
            {formatMoney(report.totalFeesReceived)}
            {doctor ? ` · Doctor: ${doctor}` : ''}
          </p>
        ) : null}
        <div className="form25c-page__register print-page-body">
          {loading && !report ? (
            <div className="form25c-page__empty">
              <Spinner size={16} /> Loading Form 25.C
            </div>
          ) : rows.length === 0 ? (
            <Card className="form25c-page__empty-card">
              <FileSpreadsheet size={28} aria-hidden="true" />
              <p>No Form 25.C entries for this period</p>
            </Card>
          ) : (
            <Card title={`Form 25.C Register: ${doctor || 'All doctors'}`}>
              <ShortPaperNote whole={!laidOut.more} shown={laidOut.count} total={rows.length} means="Export CSV" />
              <table className="form25c-table">
                <thead>
                  <tr>
                    <th>Date</th>
                    <th>Sl. No.</th>
                    <th>Patient's Name</th>
                    <th>Nature of Professional Services Rendered</th>
                    <th>Fees Received</th>
                    <th>Date of Receipt</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.slice(0, laidOut.count).map((r) => (
                    <tr key={r.paymentId}>
                      <td>{r.date}</td>
                      <td>{r.slNo}</td>
                      <td>{r.patientName}</td>
                      <td>{r.natureOfService}</td>
                      <td className="form25c-table__fees">{formatMoney(r.feesReceived)}</td>
                      <td>{r.dateOfReceipt}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
              {laidOut.more && !laidOut.printing ? (
                <div ref={laidOut.sentinel} className="form25c-page__more" aria-hidden="true" />
              ) : null}
            </Card>
          )}
        </div>
      </div>
    </div>
  );
}
