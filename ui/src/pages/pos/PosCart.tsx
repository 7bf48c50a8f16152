import { ChevronDown, Minus, Plus, ShoppingCart, Trash2 } from 'lucide-react';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import { formatDate, formatMoney } from '../../lib/format';
import { lineMoney, lineTotal } from './posRules';
import type { PosPageState } from './usePosPage';

/** The bill's lines: batch, expiry, quantity stepper, unit price and total; a batch may be changed. */
export function PosCart({ page }: { page: PosPageState }) {
  const { cart, setCart, batchMenu, openBatchMenu, chooseBatch, setLineQuantity, lineMessages, removeLine } = page;
  return (
    <div className="pos-cart">
      <div className="pos-cart__captions">
        <span>Item · Clinical Specs</span>
        <span className="pos-cart__center">Qty</span>
        <span className="pos-cart__right">Unit</span>
        <span className="pos-cart__right">Total</span>
      </div>
      {cart.length === 0 ? (
        <div className="pos-cart__empty">
          <ShoppingCart size={28} aria-hidden="true" />
          <p className="pos-cart__empty-title">No items yet</p>
          <p>Search for a product in the top bar and press Space to add it.</p>
        </div>
      ) : (
        <ol className="pos-lines">
          {cart.map((line, index) => (
            <li key={line.batchId} className="pos-line">
              <span className="pos-line__no">{String(index + 1).padStart(2, '0')}</span>
              <div className="pos-line__item">
                <p className="pos-line__name">{line.productName}</p>
                <p className="pos-line__meta">
                  <button type="button" className="pos-line__batch" onClick={() => openBatchMenu(line)}>
                    Batch {line.batchNumber} <ChevronDown size={12} aria-hidden="true" />
                  </button>
                  <span aria-hidden="true">·</span>
                  <span>Exp {formatDate(line.expiry)}</span>
                </p>
                {batchMenu?.batchId === line.batchId && (
                  <div className="pos-batches">
                    <p className="pos-batches__caption">Available batches</p>
                    {batchMenu.loading ? (
                      <p className="pos-batches__loading">
                        <Spinner size={14} /> Loading batches...
                      </p>
                    ) : (
                      batchMenu.options.map((b) => (
                        <button
                          key={b.batchId}
                          type="button"
                          className={cx(
                            'pos-batch',
                            b.batchId === line.batchId && 'pos-batch--current',
                            b.isExpired && 'pos-batch--expired',
                          )}
                          disabled={b.isExpired}
                          onClick={() => chooseBatch(index, b)}
                        >
                          <span>
                            <strong>{b.batchNumber}</strong>
                            {b.isExpired && <span className="pos-batch__expired">Expired</span>}
                            <span className="pos-batch__meta">
                              Exp {formatDate(b.expiry)} · {b.stockQty} units
                            </span>
                          </span>
                          <span>{formatMoney(b.salePrice)}</span>
                        </button>
                      ))
                    )}
                  </div>
                )}
              </div>
              <div className="pos-line__qty">
                <div className="pos-stepper">
                  <button
                    type="button"
                    aria-label={`Less ${line.productName}`}
                    onClick={() => setLineQuantity(index, line.quantity - 1)}
                  >
                    <Minus size={12} aria-hidden="true" />
                  </button>
                  <input
                    inputMode="numeric"
                    aria-label={`Quantity of ${line.productName}`}
                    value={line.quantity}
                    onChange={(e) => setLineQuantity(index, e.target.value)}
                  />
                  <button
                    type="button"
                    aria-label={`More ${line.productName}`}
                    onClick={() => setLineQuantity(index, line.quantity + 1)}
                  >
                    <Plus size={12} aria-hidden="true" />
                  </button>
                </div>
                {lineMessages[line.batchId] && <p className="pos-line__message">{lineMessages[line.batchId]}</p>}
              </div>
              <span className="pos-cart__right">
                {formatMoney(lineMoney(line).unitPrice)}
                {lineMoney(line).atMrp && <span className="pos-line__mrp">MRP {formatMoney(line.mrp)}</span>}
              </span>
              <span className="pos-line__total">
                {formatMoney(lineTotal(line))}
                <button
                  type="button"
                  className="pos-line__remove"
                  aria-label={`Remove ${line.productName}`}
                  onClick={() => removeLine(index)}
                >
                  <Trash2 size={14} aria-hidden="true" />
                </button>
              </span>
            </li>
          ))}
        </ol>
      )}
      {cart.length > 0 && (
        <button type="button" className="pos-clear-all" onClick={() => setCart([])}>
          Clear all
        </button>
      )}
    </div>
  );
}
