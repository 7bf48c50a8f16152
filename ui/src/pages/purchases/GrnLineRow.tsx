import { useLayoutEffect, useRef, useState } from 'react';
import { Trash2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { Combobox } from '../../components/Combobox';
import { TextInput } from '../../components/Field';
import { cx } from '../../components/cx';
import { formatMoney } from '../../lib/format';
import { isPositive } from '../../lib/money';
import { focusField } from '../../lib/focusField';
import {
  duplicateText,
  findBatch,
  lineTotal,
  salePriceFlag,
  wholePart,
  withMrp,
  withoutProduct,
  withSalePrice,
  type GrnLine,
} from './grnLines';
import type { GrnPageState } from './useGrnPage';
import { NAME_MAX_CHARS } from '../../lib/textLimits';

/** One line of the invoice: its product search, batch, dates, counts, prices and total. */
export function GrnLineRow({ page, line, index }: { page: GrnPageState; line: GrnLine; index: number }) {
  const {
    lines,
    activeKey,
    setActiveKey,
    updateLine,
    lineInput,
    batchesOf,
    batchesPending,
    duplicates,
    chooseProduct,
    typeSearch,
    onSearchKey,
    setBatchNumber,
    removeRow,
    searchedKey,
    searchFailure,
    productHighlight,
    productNote,
    productWaiting,
    bindProductCell,
    takeBatchFocus,
  } = page;
  const rowRef = useRef<HTMLTableRowElement>(null);
  // The batch typed into while the product's search answered stays the field typed in until it
  // is left (a late answer neither moves the focus nor turns the field under the keys into a
  // picker); then, with a product, the batch is a picker of its known batches.
  const [typingBatch, setTypingBatch] = useState(false);
  // The batch is the picker of the product's batches once a product is chosen, or a key that
  // chooses it waits; a key of it waits for them while they are still to come.
  const picker = (Boolean(line.productId) || line.batchPicker) && !typingBatch;
  const batchWaits = batchesPending(line);
  // Enter or Tab that chose the product (or waits to) moves on to the batch, selecting what it
  // holds as Tab would.
  useLayoutEffect(() => {
    if (!picker || !takeBatchFocus(line.key)) return;
    focusField(
      rowRef.current?.querySelector<HTMLElement>('.grn-cell--batch [role="combobox"], .grn-cell--batch input'),
    );
  }, [picker, line.key, takeBatchFocus]);
  const searchedHere = line.key === searchedKey;
  const n = index + 1;
  const lineBatches = batchesOf(line);
  const match = line.productId ? findBatch(line.batchNumber, lineBatches) : null;
  const dup = duplicates.get(line.key);
  const units = wholePart(line.quantity);
  const total = lineTotal(line);
  const saleFlag = salePriceFlag(line);
  const batchOptions = lineBatches.map((b) => ({ id: b.batchNumber, name: b.batchNumber }));
  const typed = line.batchNumber.trim();
  if (typed && !findBatch(typed, lineBatches)) batchOptions.unshift({ id: line.batchNumber, name: typed });
  const fixed = line.matchedExpiry !== null;
  return (
    <tr
      ref={rowRef}
      key={line.key}
      className={cx(line.key === activeKey && 'grn-row--active')}
      aria-label={`Line ${n}`}
    >
      <td className="grn-cell--product" data-product-cell={line.key} ref={bindProductCell(line.key)}>
        {line.productId ? (
          <div className="grn-product">
            <div className="grn-product__name">
              <span title={line.productName}>{line.productName}</span>
              <button
                type="button"
                className="grn-product__change"
                title="Change product"
                aria-label="Change product"
                onClick={() => {
                  setActiveKey(line.key);
                  updateLine(line.key, withoutProduct);
                }}
              >
                ×
              </button>
            </div>
            {line.unitsPerPack > 1 && <span className="grn-hint">1 pack = {line.unitsPerPack} loose units</span>}
          </div>
        ) : (
          <div className="grn-search">
            <TextInput
              value={line.search}
              placeholder="Search product…"
              aria-label={`Line ${n} product`}
              aria-busy={(searchedHere && productWaiting) || undefined}
              className={cx(searchedHere && productWaiting && 'k-input--waiting')}
              autoComplete="off"
              onFocus={() => {
                setActiveKey(line.key);
                updateLine(line.key, (l) => ({ ...l, open: true }));
              }}
              onChange={(e) => typeSearch(line.key, e.target.value)}
              onKeyDown={(e) => onSearchKey(line, e)}
            />
            {line.open && line.results.length > 0 && (
              <div className="grn-search__results" role="listbox">
                {line.results.map((p, i) => (
                  <div
                    key={p.id}
                    role="option"
                    aria-selected={searchedHere && i === productHighlight}
                    className={cx(
                      'grn-search__row',
                      searchedHere && i === productHighlight && 'grn-search__row--active',
                    )}
                    onMouseDown={(e) => {
                      e.preventDefault();
                      chooseProduct(line.key, p);
                    }}
                  >
                    <span>{p.name}</span>
                    <span className="grn-search__meta">
                      {[p.itemType, `GST ${p.gstPercent}%`].filter(Boolean).join(' · ')}
                    </span>
                  </div>
                ))}
              </div>
            )}
            {searchedHere && searchFailure && (
              <p className="grn-search__failed" role="alert">
                {searchFailure}
              </p>
            )}
            {searchedHere && productNote && (
              <p className="grn-search__failed" role="alert">
                {productNote}
              </p>
            )}
          </div>
        )}
      </td>
      <td className="grn-cell--batch">
        {picker ? (
          <Combobox
            size="sm"
            ariaLabel={`Line ${n} batch`}
            placeholder="Batch"
            options={batchOptions}
            value={match ? match.batchNumber : line.batchNumber}
            warning={Boolean(dup && !dup.conflict)}
            error={Boolean(dup?.conflict)}
            maxLength={NAME_MAX_CHARS}
            createLabel="Use as new batch"
            onCreate={(text) => setBatchNumber(line, text.trim())}
            createTakesText
            loading={batchWaits}
            onChange={(id) => setBatchNumber(line, id)}
          />
        ) : (
          <TextInput
            value={line.batchNumber}
            maxLength={NAME_MAX_CHARS}
            placeholder="Batch"
            aria-label={`Line ${n} batch`}
            onChange={(e) => setBatchNumber(line, e.target.value)}
            onFocus={() => setTypingBatch(true)}
            onBlur={() => setTypingBatch(false)}
          />
        )}
        {match && (
          <p
            className="grn-note"
            title={`GRN ${match.grnNumber}${match.supplierName ? ` · ${match.supplierName}` : ''} · ${match.currentQuantity} in stock`}
          >
            Known batch — expiry, PTR and MRP are fixed by it. Enter a different batch number if those details were
            wrong.
          </p>
        )}
        {dup && (
          <p className={cx('grn-note', dup.conflict ? 'grn-note--danger' : 'grn-note--warning')}>
            {duplicateText(dup)}
          </p>
        )}
      </td>
      <td>
        <TextInput
          type="date"
          aria-label={`Line ${n} expiry`}
          value={line.expiryDate}
          // Read-only rather than disabled: the keys after the batch go to the same fields
          // whether its known batch is found yet or not.
          readOnly={fixed}
          className={cx(fixed && 'grn-input--fixed')}
          title={fixed ? 'Fixed by the existing batch with this number.' : undefined}
          onChange={lineInput(line.key, 'expiryDate')}
        />
      </td>
      <td>
        <TextInput
          type="date"
          aria-label={`Line ${n} manufacture date`}
          value={line.manufactureDate}
          onChange={lineInput(line.key, 'manufactureDate')}
        />
      </td>
      <td>
        <TextInput
          type="number"
          min={1}
          placeholder="0"
          aria-label={`Line ${n} quantity`}
          value={line.quantity}
          onChange={lineInput(line.key, 'quantity')}
        />
        {line.unitsPerPack > 1 && units > 0 && <span className="grn-hint">= {units * line.unitsPerPack} units</span>}
      </td>
      <td>
        <TextInput
          type="number"
          min={0}
          placeholder="0"
          aria-label={`Line ${n} free quantity`}
          value={line.freeQuantity}
          onChange={lineInput(line.key, 'freeQuantity')}
        />
      </td>
      <td>
        <TextInput
          type="number"
          min={0}
          step={0.01}
          placeholder="0.00"
          aria-label={`Line ${n} purchase price`}
          value={line.purchasePrice}
          readOnly={fixed}
          className={cx(fixed && 'grn-input--fixed')}
          title={fixed ? 'Fixed by the existing batch with this number.' : undefined}
          onChange={lineInput(line.key, 'purchasePrice')}
        />
      </td>
      <td>
        <TextInput
          type="number"
          min={0}
          step={0.01}
          placeholder="0.00"
          aria-label={`Line ${n} MRP`}
          value={line.mrp}
          readOnly={fixed}
          className={cx(fixed && 'grn-input--fixed')}
          title={fixed ? 'Fixed by the existing batch with this number.' : undefined}
          onChange={(e) => {
            const mrp = e.target.value;
            updateLine(line.key, (l) => withMrp(l, mrp));
          }}
        />
      </td>
      <td>
        <TextInput
          type="number"
          min={0}
          step={0.01}
          placeholder="= MRP"
          aria-label={`Line ${n} sale price`}
          value={line.salePrice}
          className={cx(saleFlag && 'grn-input--danger')}
          title={saleFlag ?? undefined}
          aria-invalid={saleFlag ? true : undefined}
          onChange={(e) => {
            const salePrice = e.target.value;
            updateLine(line.key, (l) => withSalePrice(l, salePrice));
          }}
        />
      </td>
      <td>
        <TextInput
          type="number"
          min={0}
          max={100}
          step={0.1}
          placeholder="0"
          aria-label={`Line ${n} GST`}
          value={line.gstPercent}
          onChange={lineInput(line.key, 'gstPercent')}
        />
      </td>
      <td>
        <TextInput
          type="number"
          min={0}
          max={100}
          step={0.1}
          placeholder="0"
          aria-label={`Line ${n} supplier discount`}
          value={line.supplierDiscountPercent}
          onChange={lineInput(line.key, 'supplierDiscountPercent')}
        />
      </td>
      <td className="grn-cell--total">{isPositive(total) ? formatMoney(total) : '—'}</td>
      <td>
        {lines.length > 1 && (
          <Button variant="ghost" size="sm" aria-label={`Remove line ${n}`} onClick={() => removeRow(line.key)}>
            <Trash2 size={14} />
          </Button>
        )}
      </td>
    </tr>
  );
}
