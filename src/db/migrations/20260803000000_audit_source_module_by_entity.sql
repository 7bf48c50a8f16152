-- The module an event belongs to follows from its table, so it is computed, not stored.
ALTER TABLE audit_events DROP COLUMN source_module;
ALTER TABLE audit_events ADD COLUMN source_module TEXT GENERATED ALWAYS AS (
    CASE
        WHEN entity IN ('patients', 'doctors', 'op_visits', 'ip_admissions', 'discharge_summaries',
                        'invoices', 'invoice_payments') THEN 'reception'
        WHEN entity IN ('sales', 'sale_payments', 'sale_returns', 'purchases', 'purchase_items',
                        'purchase_returns', 'purchase_payments', 'supplier_credits',
                        'supplier_credit_applications', 'supplier_credit_refunds', 'products',
                        'suppliers') THEN 'pharmacy'
        WHEN entity IN ('lab_reports', 'lab_test_templates', 'xray_orders', 'xray_test_templates',
                        'usg_orders', 'usg_test_templates') THEN 'lab'
        ELSE 'unattributed'
    END
) VIRTUAL;

CREATE INDEX idx_audit_events_source_module ON audit_events (source_module, seq);
