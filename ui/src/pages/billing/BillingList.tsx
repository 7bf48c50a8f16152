import { ChevronDown, ChevronRight } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { SectionLabel } from '../../components/Card';
import { DateGroupedList } from '../../components/DateGroupedList';
import { Spinner } from '../../components/Spinner';
import { INVOICE_LIST_LIMIT } from '../../lib/commands/billing';
import { formatDateTime, formatMoney, invoiceStatusVariant } from '../../lib/format';
import { holdsWholeRegister } from '../../print/paperRows';
import { BillForm, BillFormButtons } from './BillForm';
import { InvoiceDetailView } from './InvoiceDetailView';
import { InvoiceFilters } from './InvoiceFilters';
import { draftAmount } from './lineItems';
import type { BillingPageState, Tab } from './useBillingPage';

const BILL_SOURCE_TABS: ReadonlyArray<{ id: Tab; name: string }> = [
  { id: '', name: 'All' },
  { id: 'OP', name: 'OP' },
  { id: 'IP', name: 'IP' },
];

/** The billing list: filters and source tabs, the new bill, the drafts and the invoices by day. */
export function BillingList({ page }: { page: BillingPageState }) {
  const {
    invoices,
    filterPatients,
    filterPatient,
    setFilterPatient,
    filterStatus,
    setFilterStatus,
    tab,
    setTab,
    error,
    expanded,
    toggleNew,
    visibleDrafts,
    toggleDraft,
    patientName,
    loadingInvoices,
    openInvoiceId,
    detail,
    toggleInvoice,
  } = page;
  return (
    // The invoices are what a print from the browser puts on paper, run on over sheets; the bill
    // form, the drafts and the payment panel are left off.
    <section className="k-split__main billing-page__list print-page">
      <header className="billing-band">
        <div>
          <h1 className="billing-band__title">Reception Billing</h1>
          <p className="billing-band__count">
            {invoices.length} {invoices.length === 1 ? 'invoice' : 'invoices'}
          </p>
        </div>
        <div className="billing-band__filters">
          <InvoiceFilters
            patientSearch={filterPatients}
            patientId={filterPatient}
            onPatientChange={setFilterPatient}
            status={filterStatus}
            onStatusChange={setFilterStatus}
          />
        </div>
        <div className="billing-band__tabs">
          <SectionLabel>View bills by source</SectionLabel>
          <div className="report-segmented" role="group" aria-label="View bills by source">
            {BILL_SOURCE_TABS.map((t) => (
              <button
                key={t.id || 'all'}
                type="button"
                className="report-segmented__item"
                aria-pressed={tab === t.id}
                onClick={() => setTab(t.id)}
              >
                {t.name}
              </button>
            ))}
          </div>
        </div>
      </header>
      {error && <AlertStrip className="billing-page__error">{error}</AlertStrip>}
      {/* The bill being written and what opens another in its place: its saves hold them all. */}
      <div className="billing-page__scroll print-page-body" ref={page.guard.ref}>
        <article className={`bill-card print-hidden ${expanded?.kind === 'new' ? 'bill-card--open' : ''}`}>
          <button
            type="button"
            className="bill-card__head"
            onClick={toggleNew}
            aria-expanded={expanded?.kind === 'new'}
          >
            {expanded?.kind === 'new' ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
            <span className="bill-card__title">Add new bill</span>
          </button>
          {expanded?.kind === 'new' && (
            <div className="bill-card__body">
              <BillForm page={page} />
              <BillFormButtons page={page} draftId={null} />
            </div>
          )}
        </article>

        {/* The drafts are bills still being written, as the new bill is: not on paper. */}
        {visibleDrafts.length > 0 && (
          <div className="billing-page__drafts print-hidden">
            <SectionLabel className="billing-page__caption">Drafts</SectionLabel>
            {visibleDrafts.map((d) => {
              const open = expanded?.kind === 'draft' && expanded.id === d.id;
              return (
                <article key={d.id} className={`bill-card ${open ? 'bill-card--open' : ''}`}>
                  <button type="button" className="bill-card__head" onClick={() => toggleDraft(d)} aria-expanded={open}>
                    <Badge variant="warning">draft</Badge>
                    <span className="bill-card__main">
                      <span className="bill-card__title">{patientName(d)}</span>
                      <span className="bill-card__sub">
                        {d.sourceType} · Updated {formatDateTime(d.updatedAt)}
                      </span>
                    </span>
                    <span className="bill-card__amount">
                      {formatMoney(draftAmount(d.items, d.discountAmount, d.taxAmount))}
                    </span>
                  </button>
                  {open && (
                    <div className="bill-card__body">
                      <BillForm page={page} />
                      <BillFormButtons page={page} draftId={d.id} />
                    </div>
                  )}
                </article>
              );
            })}
          </div>
        )}

        <SectionLabel className="billing-page__caption">Invoices</SectionLabel>
        {loadingInvoices && invoices.length === 0 ? (
          <div className="billing-page__empty">
            <Spinner size={16} /> Loading invoices
          </div>
        ) : invoices.length === 0 ? (
          <div className="billing-page__empty">No invoices yet</div>
        ) : (
          <DateGroupedList
            rows={invoices}
            dateOf={(i) => i.invoiceDate}
            newestOnly={!holdsWholeRegister(invoices.length, INVOICE_LIST_LIMIT)}
            renderRow={(i) => {
              const open = openInvoiceId === i.id;
              const d = open && detail?.invoice.id === i.id ? detail : null;
              return (
                <article key={i.id} className={`bill-card ${open ? 'bill-card--open' : ''}`}>
                  <button
                    type="button"
                    className="bill-card__head"
                    onClick={() => toggleInvoice(i)}
                    aria-expanded={open}
                  >
                    <span className="bill-card__main">
                      <span className="bill-card__title">{i.invoiceNumber}</span>
                      <span className="bill-card__sub">
                        {[patientName(i), i.sourceType, formatDateTime(i.invoiceDate)].join(' · ')}
                      </span>
                    </span>
                    <span className="bill-card__amount">{formatMoney(i.netAmount)}</span>
                    <Badge variant={invoiceStatusVariant(i.paymentStatus)}>{i.paymentStatus}</Badge>
                  </button>
                  {open && (
                    <div className="bill-card__body">
                      {!d ? (
                        <div className="billing-page__empty">
                          <Spinner size={14} /> Loading
                        </div>
                      ) : (
                        <InvoiceDetailView detail={d} />
                      )}
                    </div>
                  )}
                </article>
              );
            }}
          />
        )}
      </div>
    </section>
  );
}
