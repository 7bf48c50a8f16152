// Pieces every printed sheet is made of: the bill's item table, the letterhead's footer lines,
// the print-only copies, and the Print button's state.
import { useState, type ReactNode } from 'react';
import { printDocument } from './printDocument';
import { printCopies, type PrintSettings } from './printSettings';
import './print.css';

/** The item table of a bill; the rows are the caller's, one per line item. */
export function BillItemsTable({ children }: { children: ReactNode }) {
  return (
    <table className="pos-bill-table">
      <thead>
        <tr>
          <th>Item</th>
          <th>Qty</th>
          <th>Rate</th>
          <th>Amount</th>
        </tr>
      </thead>
      <tbody>{children}</tbody>
    </table>
  );
}

export interface SheetLinesProps {
  lines: readonly string[];
  className: string;
  as?: 'div' | 'footer';
}

/** The letterhead's footer lines, one paragraph each; nothing when there are none. */
export function SheetLines({ lines, className, as: Tag = 'div' }: SheetLinesProps) {
  if (lines.length === 0) return null;
  return (
    <Tag className={className}>
      {lines.map((line, i) => (
        <p key={i}>{line}</p>
      ))}
    </Tag>
  );
}

/** The copies of the sheet that only printing shows, as many as the settings ask for. */
export function PrintOnlyCopies({ sheet, settings }: { sheet: ReactNode; settings: Pick<PrintSettings, 'copies'> }) {
  return (
    <div className="pos-bill-print-only">
      {Array.from({ length: printCopies(settings) }, (_, i) => (
        <div key={i} className="pos-bill-copy">
          {sheet}
        </div>
      ))}
    </div>
  );
}

/** Prints the window with these settings; a second press while printing does nothing. */
export function useDocumentPrint(settings: PrintSettings): { printing: boolean; print: () => Promise<void> } {
  const [printing, setPrinting] = useState(false);
  const print = async () => {
    if (printing) return;
    setPrinting(true);
    try {
      await printDocument(settings);
    } finally {
      setPrinting(false);
    }
  };
  return { printing, print };
}
