-- Tests ordered together share a group that outlives their bill, so a voided order stays one
-- order. Tests ordered before this had their bill as the only tie between them.
ALTER TABLE lab_reports ADD COLUMN order_group_id TEXT;

UPDATE lab_reports SET order_group_id = COALESCE(invoice_id, id);

CREATE INDEX idx_lab_reports_order_group ON lab_reports (order_group_id);
