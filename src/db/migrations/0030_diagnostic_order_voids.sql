-- The void flag is independent of the clinical state: a final report can still be voided.
ALTER TABLE lab_reports ADD COLUMN is_void INTEGER NOT NULL DEFAULT 0;
ALTER TABLE lab_reports ADD COLUMN voided_at TEXT;
ALTER TABLE xray_orders ADD COLUMN is_void INTEGER NOT NULL DEFAULT 0;
ALTER TABLE xray_orders ADD COLUMN voided_at TEXT;
ALTER TABLE usg_orders ADD COLUMN is_void INTEGER NOT NULL DEFAULT 0;
ALTER TABLE usg_orders ADD COLUMN voided_at TEXT;

CREATE INDEX idx_lab_reports_void ON lab_reports (is_void);
CREATE INDEX idx_xray_orders_void ON xray_orders (is_void);
CREATE INDEX idx_usg_orders_void ON usg_orders (is_void);
