CREATE INDEX idx_purchase_items_batch_number ON purchase_items (batch_number);
