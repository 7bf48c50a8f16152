-- Work lists, patient histories, payment views and day-based reports.
CREATE INDEX idx_patients_created_at ON patients (created_at DESC);

CREATE INDEX idx_op_visits_patient_date ON op_visits (patient_id, visit_date DESC);

CREATE INDEX idx_ip_admissions_patient_admitted_at ON ip_admissions (patient_id, admitted_at DESC);
CREATE INDEX idx_ip_admissions_status_admitted_at ON ip_admissions (status, admitted_at DESC);

CREATE INDEX idx_invoices_invoice_date ON invoices (invoice_date DESC);
CREATE INDEX idx_invoices_patient_date ON invoices (patient_id, invoice_date DESC);
CREATE INDEX idx_invoices_status_date ON invoices (payment_status, invoice_date DESC);
CREATE INDEX idx_invoices_source_date ON invoices (source_type, invoice_date DESC);
CREATE INDEX idx_invoices_source_status ON invoices (source_type, payment_status);

CREATE INDEX idx_invoice_payments_invoice_paid_at ON invoice_payments (invoice_id, paid_at);
CREATE INDEX idx_invoice_payments_paid_date ON invoice_payments (date(paid_at));

CREATE INDEX idx_lab_reports_patient_created_at ON lab_reports (patient_id, created_at DESC);
CREATE INDEX idx_lab_reports_status_created_at ON lab_reports (status, created_at DESC);
CREATE INDEX idx_lab_reports_invoice ON lab_reports (invoice_id);
CREATE INDEX idx_lab_reports_template ON lab_reports (template_id);
CREATE INDEX idx_lab_reports_order_date ON lab_reports (date(order_date));

CREATE INDEX idx_xray_orders_patient_created_at ON xray_orders (patient_id, created_at DESC);
CREATE INDEX idx_xray_orders_order_date ON xray_orders (date(order_date));

CREATE INDEX idx_usg_orders_patient_created_at ON usg_orders (patient_id, created_at DESC);
CREATE INDEX idx_usg_orders_order_date ON usg_orders (date(order_date));

CREATE INDEX idx_purchases_supplier_invoice_date ON purchases (supplier_id, invoice_date DESC);
CREATE INDEX idx_purchases_invoice_date_created_at ON purchases (invoice_date DESC, created_at DESC);

CREATE INDEX idx_purchase_items_expiry ON purchase_items (expiry_date);

CREATE INDEX idx_purchase_payments_purchase_date
    ON purchase_payments (purchase_id, payment_date DESC, created_at DESC);

CREATE INDEX idx_sales_status_bill_date ON sales (bill_status, bill_date DESC, bill_number DESC);
CREATE INDEX idx_sales_patient_bill_date ON sales (patient_id, bill_date DESC);
CREATE INDEX idx_sales_bill_date_only ON sales (date(bill_date));

CREATE INDEX idx_sale_payments_sale_created_at ON sale_payments (sale_id, created_at);
