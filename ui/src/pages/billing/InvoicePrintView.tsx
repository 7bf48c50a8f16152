import type { InvoiceDetail } from '../../lib/commands/billing';
import { formatDateTime, formatMoney } from '../../lib/format';
import { PrintPreviewFrame } from '../../print/PrintPreviewFrame';
import { letterheadLines, printSheetClass } from '../../print/printSettings';
import { BillItemsTable, SheetLines } from '../../print/sheetParts';
import { usePrintSettings } from '../../print/usePrintSettings';
import { shownBalance } from './lineItems';
import { isPositive } from '../../lib/money';
import './invoicePrint.css';

export interface InvoicePrintViewProps {
  detail: InvoiceDetail;
  patientName?: string | null;
  moduleName?: string;
  onClose: () => void;
}

/** One invoice as a printable bill on the signed-in module's printer. */
export function InvoicePrintView({ detail, patientName, moduleName = 'Billing', onClose }: InvoicePrintViewProps) {
  const { settings } = usePrintSettings();
  const { invoice, items, payments } = detail;
  const { headerLines, footerLines } = letterheadLines(settings);
  const voided = invoice.paymentStatus === 'void';
  const balance = shownBalance(invoice);
  const party = `${patientName || 'No patient'} · ${invoice.sourceType}${invoice.sourceId ? ` / ${invoice.sourceId}` : ''}`;

  const sheet = (
    <div
      className={`${printSheetClass(settings.printerType, settings.paperWidthMm, settings.formWidth)} invoice-sheet`}
    >
      <div className="invoice-sheet__head">
        {headerLines.map((line, i) => (
          <p key={i} className="pos-bill-org">
            {line}
          </p>
        ))}
        <p className="pos-bill-meta invoice-sheet__caption">{moduleName} Invoice</p>
        <p className="pos-bill-title">
          {invoice.invoiceNumber} · {formatDateTime(invoice.invoiceDate)}
        </p>
        {voided && <p className="invoice-sheet__void">VOID</p>}
      </div>
      <p className="pos-bill-section">{party}</p>
      <BillItemsTable>
        {items.map((item) => (
          <tr key={item.id}>
            <td className="pos-bill-item-name">{item.description}</td>
            <td>{item.quantity}</td>
            <td>{formatMoney(item.unitPrice)}</td>
            <td>{formatMoney(item.amount)}</td>
          </tr>
        ))}
      </BillItemsTable>
      <div className="pos-bill-totals">
        <p>
          <span>Gross</span>
          <span>{formatMoney(invoice.grossAmount)}</span>
        </p>
        {isPositive(invoice.discountAmount) && (
          <p>
            <span>Discount</span>
            <span>-{formatMoney(invoice.discountAmount)}</span>
          </p>
        )}
        {isPositive(invoice.taxAmount) && (
          <p>
            <span>Tax</span>
            <span>{formatMoney(invoice.taxAmount)}</span>
          </p>
        )}
        <p className="invoice-sheet__total">
          <span>Total</span>
          <span>{formatMoney(invoice.netAmount)}</span>
        </p>
        <p>
          <span>Paid</span>
          <span>{formatMoney(invoice.amountPaid)}</span>
        </p>
        <p>
          <span>Balance</span>
          <span>{formatMoney(balance)}</span>
        </p>
      </div>
      {payments.length > 0 && (
        <div className="pos-bill-payments">
          {payments.map((p) => (
            <p key={p.id}>
              <span>
                {p.paymentMode}
                {p.referenceNumber ? ` / ${p.referenceNumber}` : ''}
              </span>
              <span>{formatMoney(p.amount)}</span>
            </p>
          ))}
        </div>
      )}
      <SheetLines lines={footerLines} className="invoice-sheet__footer pos-bill-meta" />
    </div>
  );

  return <PrintPreviewFrame title={invoice.invoiceNumber} sheet={sheet} settings={settings} onClose={onClose} />;
}
