import { Plus, RefreshCw, Search } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import { formatMoney } from '../../lib/format';
import { ShortPaperNote } from '../../print/paperRows';
import { dateOrNone, figure } from './catalogForm';
import { expiredNote, productKind, productStatus, STATUS_FILTERS } from './inventoryRules';
import type { InventoryPageState } from './useInventoryPage';

/** The inventory's list pane: search, status chips, the figures and the products. */
export function InventoryList({ page }: { page: InventoryPageState }) {
  const { rows, listLoading, laidOut, summary, selectedId, status, search, pageError } = page;

  let table;
  if (listLoading && rows.length === 0) {
    table = (
      <div className="k-list-note">
        <Spinner size={16} /> Loading inventory
      </div>
    );
  } else if (rows.length === 0) {
    table = (
      <div className="k-list-note k-list-note--large">
        <p>No inventory found</p>
        <p className="k-list-note__hint">Adjust filters or use global search.</p>
      </div>
    );
  } else {
    table = rows.slice(0, laidOut.count).map((r) => {
      const st = productStatus(r);
      const expired = expiredNote(r);
      return (
        <button
          key={r.productId}
          type="button"
          className={cx('k-pick-row inv-row', r.productId === selectedId && 'k-pick-row--selected')}
          aria-pressed={r.productId === selectedId}
          onClick={() => page.choose(r.productId)}
        >
          <span className="inv-row__product">
            <strong>{r.name}</strong>
            <span className="inv-sub">{productKind(r)}</span>
          </span>
          <span className="inv-row__location">
            {r.storageLocation ?? 'Not assigned'}
            {r.hasMultipleLocations ? ' +' : ''}
          </span>
          <span className="inv-row__status">
            <Badge variant={st.variant}>{st.label}</Badge>
            {expired && <span className="inv-expired">{expired}</span>}
          </span>
          <span className="inv-row__num">{figure(r.currentStock)}</span>
          <span className="inv-row__num">{figure(r.batchCount)}</span>
          <span className="inv-row__num">{dateOrNone(r.nearestExpiryDate)}</span>
          <span className="inv-row__num">{formatMoney(r.stockValue)}</span>
        </button>
      );
    });
  }

  return (
    // The list of products is what a print from the browser puts on paper, run on over sheets.
    <section className="k-split__main inv-page__list print-page">
      <header className="k-split__head">
        <div>
          <h1>Inventory</h1>
          <p className="inv-sub">
            {figure(rows.length)} products · {figure(summary.units)} units · {formatMoney(summary.value)}
          </p>
        </div>
        <div className="k-split__head-actions print-hidden">
          <Button variant="secondary" size="sm" disabled={listLoading} onClick={page.reloadList}>
            {listLoading ? <Spinner size={14} /> : <RefreshCw size={14} />} Refresh
          </Button>
          <Button size="sm" onClick={() => page.setNewOpen(true)}>
            <Plus size={14} /> New Product
          </Button>
        </div>
      </header>
      <div className="inv-tools">
        <label className="inv-search">
          <Search size={15} aria-hidden="true" />
          <input
            value={search}
            placeholder="Search product name"
            aria-label="Search product name"
            onChange={(e) => page.setSearch(e.target.value)}
          />
        </label>
        <div className="inv-chips">
          {STATUS_FILTERS.map((f) => (
            <button
              key={f.value}
              type="button"
              className={cx('k-chip', status === f.value && 'inv-chip--active')}
              aria-pressed={status === f.value}
              onClick={() => page.setStatus(f.value)}
            >
              {f.label}
            </button>
          ))}
        </div>
        <div className="inv-cards">
          {(
            [
              ['Total Products', figure(rows.length)],
              ['Total Units', figure(summary.units)],
              ['Stock Value', formatMoney(summary.value)],
              ['Low Stock', figure(summary.low)],
              ['Expiring', figure(summary.expiring)],
            ] as const
          ).map(([label, value]) => (
            <div key={label} className="inv-card">
              <span className="inv-card__label">{label}</span>
              <span className="inv-card__value">{value}</span>
            </div>
          ))}
        </div>
        {pageError && <AlertStrip>{pageError}</AlertStrip>}
      </div>
      <div className="inv-table print-page-body">
        <ShortPaperNote whole={!laidOut.more} shown={laidOut.count} total={rows.length} means="Export CSV" />
        <div className="inv-table__inner">
          <div className="inv-columns" aria-hidden="true">
            {['Product', 'Location', 'Status', 'Stock', 'Batches', 'Nearest Expiry', 'Value'].map((c) => (
              <SectionLabel key={c}>{c}</SectionLabel>
            ))}
          </div>
          <div className="inv-rows">
            {table}
            {laidOut.more && !laidOut.printing && <div ref={laidOut.sentinel} aria-hidden="true" />}
          </div>
        </div>
      </div>
    </section>
  );
}
