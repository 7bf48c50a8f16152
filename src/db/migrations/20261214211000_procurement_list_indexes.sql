-- Stock by product at any age of the file: only batches that still hold (or owe) stock, by
-- product, archive state and expiry, so the nearest expiry and the expiring count are read off
-- the front of a product's live entries.
CREATE INDEX idx_purchase_items_in_stock ON purchase_items (
    product_id, archived_at, expiry_date, current_quantity, purchase_price
) WHERE current_quantity <> 0;

-- Whether a product's live batches point to a storage location.
CREATE INDEX idx_purchase_items_product_location ON purchase_items (
    product_id, storage_location_id
) WHERE archived_at IS NULL;

-- A supplier's latest GRNs in their list order, without sorting all of the supplier's GRNs.
CREATE INDEX idx_purchases_supplier_latest ON purchases (
    supplier_id, invoice_date DESC, created_at DESC
);

-- A supplier's credits, newest first.
CREATE INDEX idx_supplier_credits_supplier_created ON supplier_credits (supplier_id, created_at DESC);
