-- Products and batches are archived, never deleted, so sales history keeps its references.
ALTER TABLE products ADD COLUMN archived_at TEXT;
ALTER TABLE purchase_items ADD COLUMN archived_at TEXT;

CREATE INDEX idx_products_active_name ON products (archived_at, name COLLATE NOCASE);
CREATE INDEX idx_purchase_items_active_product ON purchase_items (product_id, archived_at);
