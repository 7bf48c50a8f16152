import { CalendarDays, RefreshCw, Search } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { DateGroupedList } from '../../components/DateGroupedList';
import { PageHeader } from '../../components/PageHeader';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import { formatInr, formatShortDate } from '../../lib/format';
import { PAISA, isPositive } from '../../lib/money';
import { UNDATED_PURCHASE_LIST_LIMIT } from '../../lib/commands/procurement';
import { holdsWholeRegister } from '../../print/paperRows';
import { STATUS_FILTERS, statusBadge } from './purchaseHistory';
import type { PurchaseHistoryState } from './usePurchaseHistoryPage';

/** The list without dates stops at the newest GRNs (the backend's cap): the page says so. */
function newestOnly({ startDate, endDate, rows }: PurchaseHistoryState): boolean {
  return startDate === '' && endDate === '' && !holdsWholeRegister(rows.length, UNDATED_PURCHASE_LIST_LIMIT);
}

/** The purchase history's head: title and figures, dates, search and status chips. */
export function PurchaseListHeader({ page }: { page: PurchaseHistoryState }) {
  const { subtitle, refreshAll, listLoading, startField, endField, search, setSearch, statusFilter, setStatusFilter } =
    page;
  return (
    <>
      <PageHeader
        title="Purchase History"
        subtitle={
          <>
            {subtitle.main}
            {subtitle.due && <span className="ph-due"> {subtitle.due}</span>}
          </>
        }
        actions={
          <Button variant="secondary" size="sm" onClick={refreshAll} disabled={listLoading}>
            {listLoading ? <Spinner size={14} /> : <RefreshCw size={14} />} Refresh
          </Button>
        }
      />
      <div className="ph-filters">
        <label className="ph-date">
          <CalendarDays size={15} aria-hidden="true" />
          <input type="date" aria-label="Start date" {...startField} />
        </label>
        <label className="ph-date">
          <CalendarDays size={15} aria-hidden="true" />
          <input type="date" aria-label="End date" {...endField} />
        </label>
        <label className="ph-search">
          <Search size={15} aria-hidden="true" />
          <input
            value={search}
            placeholder="Search invoice, supplier, product, batch"
            aria-label="Search purchases"
            onChange={(e) => setSearch(e.target.value)}
          />
        </label>
      </div>
      <div className="ph-chips">
        {STATUS_FILTERS.map((f) => (
          <button
            key={f.value}
            type="button"
            className={cx('k-chip', statusFilter === f.value && `ph-chip--active ph-chip--${f.value}`)}
            aria-pressed={statusFilter === f.value}
            onClick={() => setStatusFilter(f.value)}
          >
            {f.label}
          </button>
        ))}
        {search.trim() !== '' && (
          <span className="ph-search-chip">
            Search: {search}
            <button type="button" className="k-link" onClick={() => setSearch('')}>
              Clear
            </button>
          </span>
        )}
      </div>
    </>
  );
}

/** The list's failure and the note on the newest GRNs shown without dates. */
export function PurchaseListAlert({ page }: { page: PurchaseHistoryState }) {
  const { listError } = page;
  return (
    <>
      {listError && <AlertStrip page>{listError}</AlertStrip>}
      {/* On paper the list's own line says it. */}
      {newestOnly(page) && (
        <p className="ph-cap print-hidden">
          Showing the newest {UNDATED_PURCHASE_LIST_LIMIT} GRNs. Set dates to see older ones.
        </p>
      )}
    </>
  );
}

/** The GRNs, by day. */
export function PurchaseRows({ page }: { page: PurchaseHistoryState }) {
  const { listLoading, shown, selectedId, selectRow } = page;
  let list;
  if (listLoading && shown.length === 0) {
    list = (
      <div className="k-list-note">
        <Spinner size={16} /> Loading GRNs
      </div>
    );
  } else if (shown.length === 0) {
    list = (
      <div className="k-list-note k-list-note--large ph-empty--large">
        <p>No purchases found</p>
        <p className="k-list-note__hint">Adjust the filters or date range.</p>
      </div>
    );
  } else {
    list = (
      <DateGroupedList
        rows={shown}
        dateOf={(r) => r.invoiceDate}
        newestOnly={newestOnly(page)}
        spacing={6}
        renderRow={(r) => {
          const badge = statusBadge(r);
          // A voided GRN owes nothing.
          const due = !r.isVoid && isPositive(r.balanceDue, PAISA);
          return (
            <button
              key={r.purchaseId}
              type="button"
              className={cx('k-pick-row ph-row', r.purchaseId === selectedId && 'k-pick-row--selected')}
              aria-pressed={r.purchaseId === selectedId}
              onClick={() => selectRow(r.purchaseId)}
            >
              <span className="ph-row__grn">
                <strong>{r.grnNumber || '—'}</strong>
                {r.isVoid && <Badge variant="danger">Voided</Badge>}
              </span>
              <span className="ph-row__date">
                {formatShortDate(r.invoiceDate)}
                {r.receivedDate && <span className="ph-row__sub">Recv {formatShortDate(r.receivedDate)}</span>}
              </span>
              <span className="ph-row__supplier">
                <span className="ph-row__name">{r.supplierName ?? 'No supplier'}</span>
                <span className="ph-row__sub">Inv {r.invoiceNumber}</span>
              </span>
              <span className="ph-row__num">{formatInr(r.totalAmount)}</span>
              <span className={cx('ph-row__num', due && 'ph-due')}>{due ? formatInr(r.balanceDue) : '—'}</span>
              <span className="ph-row__status">
                <Badge variant={badge.variant}>{badge.text}</Badge>
              </span>
            </button>
          );
        }}
      />
    );
  }
  return list;
}
