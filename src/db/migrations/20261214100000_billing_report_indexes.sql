-- Indexes for billing at ten years of history.
-- The invoice list filtered by source type and status, newest first, without a sort.
CREATE INDEX idx_invoices_source_status_date
    ON invoices (source_type, payment_status, invoice_date DESC);
-- The reception period report: bills of one source type by calendar day, with the figures it
-- sums, so the report reads the index alone.
CREATE INDEX idx_invoices_source_day
    ON invoices (source_type, date(invoice_date), invoice_date, payment_status, net_amount,
                 discount_amount, amount_paid);
CREATE INDEX idx_op_visits_day_status ON op_visits (date(visit_date), status);
CREATE INDEX idx_ip_admissions_admitted_day ON ip_admissions (date(admitted_at));
CREATE INDEX idx_ip_admissions_discharged_day ON ip_admissions (date(discharged_at));
