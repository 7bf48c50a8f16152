import type { ReactNode } from 'react';
import { PageHeader } from '../PageHeader';
import './reports.css';

export interface ReportPageFrameProps {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  /** The selector band: period bar, filters, "Generate PDF". */
  controls?: ReactNode;
  children: ReactNode;
}

/**
 * The printable page of a period report: the header and selector bands show only on screen,
 * and the body is what "Generate PDF" prints.
 */
export function ReportPageFrame({ title, subtitle, actions, controls, children }: ReportPageFrameProps) {
  return (
    <div className="print-page report-page">
      <PageHeader className="print-hidden" title={title} subtitle={subtitle} actions={actions} />
      {controls && <div className="report-page__controls print-hidden">{controls}</div>}
      <div className="print-page-body report-page__body">{children}</div>
    </div>
  );
}
