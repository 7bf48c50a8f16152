-- Report sync: the report feed reads each dataset in change-time order from a cursor, a page at
-- a time; the audit log pages and the mirror viewer page through the trails with filters.

-- The feed's change windows: the window expression of each dataset, then the row's id.
CREATE INDEX idx_report_feed_patients ON patients (COALESCE(updated_at, created_at), id);
CREATE INDEX idx_report_feed_op_visits ON op_visits (COALESCE(updated_at, created_at), id);
CREATE INDEX idx_report_feed_ip_admissions ON ip_admissions (COALESCE(updated_at, created_at), id);
CREATE INDEX idx_report_feed_invoices ON invoices (COALESCE(updated_at, created_at), id);
CREATE INDEX idx_report_feed_invoice_payments ON invoice_payments (paid_at, id);
CREATE INDEX idx_report_feed_sales ON sales (COALESCE(updated_at, created_at), id);
CREATE INDEX idx_report_feed_sale_returns ON sale_returns (created_at, id);
CREATE INDEX idx_report_feed_purchases ON purchases (COALESCE(updated_at, created_at), id);
CREATE INDEX idx_report_feed_purchase_returns ON purchase_returns (created_at, id);
CREATE INDEX idx_report_feed_purchase_payments ON purchase_payments (created_at, id);
CREATE INDEX idx_report_feed_supplier_credits
    ON supplier_credits (COALESCE(updated_at, created_at), id);
CREATE INDEX idx_report_feed_purchase_items ON purchase_items (COALESCE(updated_at, created_at), id);
CREATE INDEX idx_report_feed_products ON products (COALESCE(updated_at, created_at), id);
CREATE INDEX idx_report_feed_lab_reports ON lab_reports (COALESCE(updated_at, created_at), id);
CREATE INDEX idx_report_feed_xray_orders ON xray_orders (COALESCE(updated_at, created_at), id);
CREATE INDEX idx_report_feed_usg_orders ON usg_orders (COALESCE(updated_at, created_at), id);

-- The local audit trail, newest first within a module, by entity or by action.
CREATE INDEX idx_audit_events_module_entity ON audit_events (source_module, entity, seq);
CREATE INDEX idx_audit_events_module_action ON audit_events (source_module, action, seq);
CREATE INDEX idx_audit_events_module_time ON audit_events (source_module, happened_at);

-- The mirrored trails, newest first (happened_at, then the source's seq): for all sources, for
-- one, and for one with an entity or an action.
DROP INDEX idx_mirror_audit_time;
CREATE INDEX idx_mirror_audit_time
    ON report_mirror_audit_events (source_module, happened_at, source_seq);
CREATE INDEX idx_mirror_audit_newest ON report_mirror_audit_events (happened_at, source_seq);
CREATE INDEX idx_mirror_audit_module_entity
    ON report_mirror_audit_events (source_module, entity, happened_at, source_seq);
CREATE INDEX idx_mirror_audit_module_action
    ON report_mirror_audit_events (source_module, action, happened_at, source_seq);
CREATE INDEX idx_mirror_audit_entity_time
    ON report_mirror_audit_events (entity, happened_at, source_seq);

-- The mirror viewer lists a dataset newest first by event date, then by record id.
DROP INDEX idx_report_mirror_dataset_date;
CREATE INDEX idx_report_mirror_dataset_date
    ON report_mirror_records (source_module, dataset, event_date DESC, record_id);

-- The id of the audit event at the 'audit' cursor, as the source sent it. When the source later
-- names another event (or none) at that seq, its trail was restored from a backup or reset, and
-- the reports installation reads it again from the start instead of waiting for seqs it has
-- already passed.
ALTER TABLE report_sync_cursors ADD COLUMN cursor_event_id TEXT;
