// The frame of the diagnostics list screens: the head band of an order list, and what a list
// shows while it loads, when it is empty, and once it has rows.
import type { ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';
import { Spinner } from '../../components/Spinner';
import { BillingTiles } from './BillingTiles';
import type { BillingSummary } from './diagnosticsRules';

export interface OrderListBandProps {
  title: ReactNode;
  /** "3 reports", "1 order". */
  count: ReactNode;
  /** A filter beside the title. */
  filter?: ReactNode;
  billing: { summary: BillingSummary | null; loading: boolean };
}

/** The head of an order list: title and count, the filter, and the modality's billing tiles. */
export function OrderListBand({ title, count, filter, billing }: OrderListBandProps) {
  return (
    <header className="dx-band">
      <div className="dx-band__top">
        <div>
          <h1 className="dx-band__title">{title}</h1>
          <p className="dx-band__count">{count}</p>
        </div>
        {filter}
      </div>
      <BillingTiles summary={billing.summary} loading={billing.loading} />
    </header>
  );
}

export interface ListStatesProps {
  loading: boolean;
  rowCount: number;
  /** "Loading reports". */
  loadingText: string;
  icon: LucideIcon;
  empty: ReactNode;
  children: ReactNode;
}

/** A spinner while the first rows load, the empty state when there are none, else the list. */
export function ListStates({ loading, rowCount, loadingText, icon: Icon, empty, children }: ListStatesProps) {
  if (loading && rowCount === 0) {
    return (
      <div className="dx-empty">
        <Spinner size={16} /> {loadingText}
      </div>
    );
  }
  if (rowCount === 0) {
    return (
      <div className="dx-empty dx-empty--block">
        <Icon size={28} aria-hidden="true" />
        {empty}
      </div>
    );
  }
  return <>{children}</>;
}
