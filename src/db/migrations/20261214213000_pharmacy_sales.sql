-- Pharmacy sales at the size of ten years of a busy counter.

-- A bill brought in from the previous system never took stock off its batches, so voiding it
-- must not put stock back. The import marks its bills; earlier imports are recognised by the
-- acting user they were written with.
ALTER TABLE sales ADD COLUMN is_legacy_import INTEGER NOT NULL DEFAULT 0;
UPDATE sales SET is_legacy_import = 1 WHERE created_by = 'Legacy sales import';

-- The lines of one return (the sales list's returned quantity, the reports' return margin).
CREATE INDEX idx_sale_return_items_return ON sale_return_items (sale_return_id, sale_item_id);

-- Day-bounded reports: returns and payments by the calendar day they were written.
CREATE INDEX idx_sale_returns_created_day ON sale_returns (date(created_at));
CREATE INDEX idx_sale_payments_created_day ON sale_payments (date(created_at));

-- The purchases of a period by the supplier invoice's day.
CREATE INDEX idx_purchases_invoice_day ON purchases (date(invoice_date));
