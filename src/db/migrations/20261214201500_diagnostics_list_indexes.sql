-- The lab's work list and the imaging order lists read the newest rows first; these indexes
-- hold that order, so a list stops after its page at any size of history.
CREATE INDEX idx_lab_reports_created_at ON lab_reports (created_at DESC);
CREATE INDEX idx_lab_reports_void_created_at ON lab_reports (is_void, created_at DESC);
CREATE INDEX idx_xray_orders_created_at ON xray_orders (created_at DESC);
CREATE INDEX idx_usg_orders_created_at ON usg_orders (created_at DESC);
