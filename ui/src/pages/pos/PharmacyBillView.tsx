import { useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Printer } from 'lucide-react';
import { Button } from '../../components/Button';
import { SlideToConfirm } from '../../components/SlideToConfirm';
import { Spinner } from '../../components/Spinner';
import { TextInput } from '../../components/Field';
import { LAYER_EVENT_GUARDS } from '../../components/layerEvents';
import { MODAL_LAYER } from '../../components/ModalFrame';
import { useModalLayer } from '../../components/modalLayer';
import type { SaleDetail } from '../../lib/commands/pharmacySales';
import { formatDate, formatDateTime, formatMoney } from '../../lib/format';
import { letterheadLines } from '../../print/printSettings';
import { BillItemsTable, PrintOnlyCopies, useDocumentPrint } from '../../print/sheetParts';
import { usePrintSettings } from '../../print/usePrintSettings';
import {
  billPatientLine,
  billPreviewWidth,
  billReductions,
  billSheetClasses,
  billViewHeading,
  netAfterRefunds,
} from './billView';
import '../../print/print.css';
import './pos.css';
import { isPositive } from '../../lib/money';
import { NOTE_MAX_CHARS } from '../../lib/textLimits';

export interface PharmacyBillViewProps {
  detail: SaleDetail;
  onNewSale: () => void;
  newSaleLabel?: string;
  /** Given by the point of sale: voids the bill with the typed reason. */
  onVoid?: (reason: string) => void;
  voiding?: boolean;
  voidError?: string | null;
  /** Opened again from the sales history: headed as a reprint, not as a sale just saved. */
  reprint?: boolean;
}

/** One pharmacy bill as it prints, on the signed-in module's paper; voidable from the sale. */
export function PharmacyBillView({
  detail,
  onNewSale,
  newSaleLabel = 'New Sale',
  onVoid,
  voiding = false,
  voidError,
  reprint = false,
}: PharmacyBillViewProps) {
  const { settings } = usePrintSettings();
  const [reason, setReason] = useState('');
  const { printing, print: printSheet } = useDocumentPrint(settings);
  const { sale, items, payments } = detail;
  const voided = sale.billStatus === 'cancelled';
  const { headerLines, footerLines } = letterheadLines(settings);
  const patientLine = billPatientLine(sale);
  const reductions = billReductions(sale);
  const rootRef = useRef<HTMLDivElement>(null);
  const printRef = useRef<HTMLButtonElement>(null);
  // It opens on Print, its first control: the void reason is typed only on purpose.
  useModalLayer(rootRef, { z: MODAL_LAYER.printPreview, initialFocus: printRef });

  const sheet = (
    <div className={billSheetClasses(settings)}>
      <div className="pos-bill__head">
        {headerLines.length > 0 ? (
          headerLines.map((line, i) => (
            <p key={i} className={i === 0 ? 'pos-bill-org' : 'pos-bill-meta'}>
              {line}
            </p>
          ))
        ) : (
          <p className="pos-bill-org">Pharmacy Bill</p>
        )}
        <p className="pos-bill-title">
          {sale.billNumber} · {formatDateTime(sale.billDate)}
        </p>
      </div>
      {patientLine && <p className="pos-bill-meta pos-bill__patient">{patientLine}</p>}
      <BillItemsTable>
        {items.map((item) => (
          <tr key={item.saleItemId}>
            <td>
              <span className="pos-bill-item-name">{item.productName}</span>
              <span className="pos-bill-meta pos-bill__batch">
                Batch {item.batchNumber} · Exp {formatDate(item.expiryDate)}
              </span>
            </td>
            <td>{item.quantity}</td>
            <td>{formatMoney(item.unitPrice)}</td>
            <td>{formatMoney(item.lineTotal)}</td>
          </tr>
        ))}
      </BillItemsTable>
      <div className="pos-bill-totals">
        <p>
          <span>Gross</span>
          <span>{formatMoney(sale.grossAmount)}</span>
        </p>
        <p>
          <span>GST</span>
          <span>{formatMoney(sale.taxAmount)}</span>
        </p>
        {isPositive(reductions.discount) && (
          <p>
            <span>Discount</span>
            <span>-{formatMoney(reductions.discount)}</span>
          </p>
        )}
        {isPositive(reductions.roundOff) && (
          <p>
            <span>Cash round-off</span>
            <span>-{formatMoney(reductions.roundOff)}</span>
          </p>
        )}
        {isPositive(sale.refundAmount) && (
          <p>
            <span>Refunded</span>
            <span>-{formatMoney(sale.refundAmount)}</span>
          </p>
        )}
        <p className="pos-bill__net">
          <span>Net Amount</span>
          <span>{formatMoney(netAfterRefunds(sale))}</span>
        </p>
      </div>
      <div className="pos-bill-payments">
        {payments
          .filter((p) => !p.isVoid)
          .map((p) => (
            <p key={p.paymentId}>
              <span>
                {p.paymentMode}
                {p.referenceNumber ? ` · ${p.referenceNumber}` : ''}
              </span>
              <span>{formatMoney(p.amount)}</span>
            </p>
          ))}
      </div>
      {voided && <p className="pos-bill__stamp">VOIDED</p>}
      <p className="pos-bill-meta pos-bill__footer">{footerLines.length ? footerLines.join(' · ') : 'Thank you'}</p>
    </div>
  );

  const heading = billViewHeading(voided, reprint);

  return createPortal(
    <div
      ref={rootRef}
      className="pos-bill-print-root"
      role="dialog"
      aria-modal="true"
      aria-label="Pharmacy bill"
      {...LAYER_EVENT_GUARDS}
    >
      <div className="pos-bill-screen-only pos-billview" style={{ maxWidth: billPreviewWidth(settings) }}>
        <div className="pos-billview__head">
          <div>
            <p className="pos-billview__caption">Print preview</p>
            <p className="pos-billview__saved">{heading.line}</p>
          </div>
          <span className={voided ? 'pos-billview__pill pos-billview__pill--voided' : 'pos-billview__pill'}>
            {heading.pill}
          </span>
        </div>
        <div className="pos-billview__paper">{sheet}</div>
        <div className="pos-billview__actions">
          {/* A voided bill prints too, under its VOIDED stamp: a copy for the pharmacy's records. */}
          <Button ref={printRef} onClick={() => void printSheet()} disabled={printing}>
            {printing ? <Spinner size={16} /> : <Printer size={16} aria-hidden="true" />}
            Print
          </Button>
          <Button variant="secondary" onClick={onNewSale}>
            {newSaleLabel}
          </Button>
        </div>
        {onVoid && !voided && (
          <div className="pos-billview__void">
            <p className="pos-billview__void-title">Void this sale and return its stock to inventory.</p>
            <TextInput
              aria-label="Reason for voiding"
              placeholder="Reason for voiding"
              value={reason}
              maxLength={NOTE_MAX_CHARS}
              onChange={(e) => setReason(e.target.value)}
            />
            {voidError && <p className="pos-billview__void-error">{voidError}</p>}
            <SlideToConfirm
              label={voiding ? 'Voiding…' : 'Slide to void sale'}
              disabled={voiding || !reason.trim()}
              onConfirm={() => onVoid(reason)}
            />
          </div>
        )}
      </div>
      <PrintOnlyCopies sheet={sheet} settings={settings} />
    </div>,
    document.body,
  );
}
