-- The stock index widened to every batch column the inventory list aggregates (expiry, price,
-- location), so stock by product is still read from the index alone.
DROP INDEX IF EXISTS idx_purchase_items_product_stock;
CREATE INDEX idx_purchase_items_product_stock ON purchase_items (
    product_id, archived_at, current_quantity, expiry_date, purchase_price, storage_location_id
);

-- A supplier's latest GRNs in their list order, without sorting all of the supplier's GRNs.
CREATE INDEX idx_purchases_supplier_latest ON purchases (
    supplier_id, invoice_date DESC, created_at DESC
);

-- A supplier's credits, newest first.
CREATE INDEX idx_supplier_credits_supplier_created ON supplier_credits (supplier_id, created_at DESC);
