-- Every change a window shows moves its row. Installation sync and the report feeds send the rows
-- whose change time lies in the window, so a write that changes what a window shows of a row
-- (a column of the row, or the key through which it shows another row's, such as a lab order's
-- bill and so its number) and leaves the row's change time as it was is never sent: the reports
-- computer kept a voided bill's number on an order moved to its new bill.
--
-- The touch triggers give a row its change time whatever the writer: each now watches every
-- column of its table that a window shows (the row's creation time and change time excepted,
-- which the change clock's own triggers watch), and the tables that had none get one. A statement
-- that sets updated_at itself keeps its own value, as before. Each names its columns (UPDATE OF),
-- so that an UPDATE that writes none of them, such as the change clock's own writes of a row's
-- time, is compiled without it. Registered patients and doctors copied from the reception host
-- keep the host's times: their triggers stay silent while `sync_write_suppression` has its row.
--
-- A touch writes the time the change clock hands out next, so the clock's update trigger only
-- records it as handed out and has nothing to correct: the row is written once by the touch, not
-- twice. A writer of new rows may stamp them in its INSERT the same way (the patient register and
-- its import do), so that the clock's insert trigger finds nothing to correct.

-- The time the change clock hands out next: the later of the computer's clock and one millisecond
-- past the last time handed out, in the form of every stored instant.
CREATE VIEW change_clock_next (stamp) AS
SELECT strftime('%Y-%m-%dT%H:%M:%S', ms / 1000, 'unixepoch') || printf('.%03dZ', ms % 1000)
FROM (SELECT max(now.ms, COALESCE((SELECT next_value FROM counters
                                   WHERE counter_key = 'change_clock'), 0)) AS ms
      FROM change_clock_now AS now);

DROP TRIGGER IF EXISTS trg_patients_touch;
CREATE TRIGGER trg_patients_touch
AFTER UPDATE OF mrn, name, legal_name, phone, abha_id, age, sex, address, record_type ON patients
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.mrn IS NOT OLD.mrn OR NEW.name IS NOT OLD.name OR
         NEW.legal_name IS NOT OLD.legal_name OR NEW.phone IS NOT OLD.phone OR
         NEW.abha_id IS NOT OLD.abha_id OR NEW.age IS NOT OLD.age OR NEW.sex IS NOT OLD.sex OR
         NEW.address IS NOT OLD.address OR NEW.record_type IS NOT OLD.record_type)
    AND (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    UPDATE patients SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_doctors_touch;
CREATE TRIGGER trg_doctors_touch
AFTER UPDATE OF name, registration_number, phone, degree, speciality_id, designation_id,
    medical_council_id ON doctors
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.name IS NOT OLD.name OR NEW.registration_number IS NOT OLD.registration_number OR
         NEW.phone IS NOT OLD.phone OR NEW.degree IS NOT OLD.degree OR
         NEW.speciality_id IS NOT OLD.speciality_id OR
         NEW.designation_id IS NOT OLD.designation_id OR
         NEW.medical_council_id IS NOT OLD.medical_council_id)
    AND (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    UPDATE doctors SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_op_visits_touch;
CREATE TRIGGER trg_op_visits_touch
AFTER UPDATE OF visit_number, patient_id, visit_date, doctor_name, department, status,
    cancelled_at, cancel_reason ON op_visits
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.visit_number IS NOT OLD.visit_number OR NEW.patient_id IS NOT OLD.patient_id OR
         NEW.visit_date IS NOT OLD.visit_date OR NEW.doctor_name IS NOT OLD.doctor_name OR
         NEW.department IS NOT OLD.department OR NEW.status IS NOT OLD.status OR
         NEW.cancelled_at IS NOT OLD.cancelled_at OR NEW.cancel_reason IS NOT OLD.cancel_reason)
BEGIN
    UPDATE op_visits SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_ip_admissions_touch;
CREATE TRIGGER trg_ip_admissions_touch
AFTER UPDATE OF admission_number, patient_id, admitted_at, ward, bed_number, admitting_doctor,
    status, discharged_at ON ip_admissions
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.admission_number IS NOT OLD.admission_number OR
         NEW.patient_id IS NOT OLD.patient_id OR NEW.admitted_at IS NOT OLD.admitted_at OR
         NEW.ward IS NOT OLD.ward OR NEW.bed_number IS NOT OLD.bed_number OR
         NEW.admitting_doctor IS NOT OLD.admitting_doctor OR NEW.status IS NOT OLD.status OR
         NEW.discharged_at IS NOT OLD.discharged_at)
BEGIN
    UPDATE ip_admissions SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_invoices_touch;
CREATE TRIGGER trg_invoices_touch
AFTER UPDATE OF invoice_number, patient_id, source_type, invoice_date, gross_amount,
    discount_amount, tax_amount, net_amount, amount_paid, payment_status ON invoices
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.invoice_number IS NOT OLD.invoice_number OR NEW.patient_id IS NOT OLD.patient_id OR
         NEW.source_type IS NOT OLD.source_type OR NEW.invoice_date IS NOT OLD.invoice_date OR
         NEW.gross_amount IS NOT OLD.gross_amount OR
         NEW.discount_amount IS NOT OLD.discount_amount OR NEW.tax_amount IS NOT OLD.tax_amount OR
         NEW.net_amount IS NOT OLD.net_amount OR NEW.amount_paid IS NOT OLD.amount_paid OR
         NEW.payment_status IS NOT OLD.payment_status)
BEGIN
    UPDATE invoices SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_invoice_payments_touch;
CREATE TRIGGER trg_invoice_payments_touch
AFTER UPDATE OF invoice_id, amount, payment_mode, reference_number ON invoice_payments
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.invoice_id IS NOT OLD.invoice_id OR NEW.amount IS NOT OLD.amount OR
         NEW.payment_mode IS NOT OLD.payment_mode OR
         NEW.reference_number IS NOT OLD.reference_number)
BEGIN
    UPDATE invoice_payments SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_sales_touch;
CREATE TRIGGER trg_sales_touch
AFTER UPDATE OF bill_number, bill_date, patient_name_snapshot, doctor_name_snapshot, gross_amount,
    discount_amount, tax_amount, net_amount, amount_paid, payment_status, bill_status,
    void_reason, voided_at, created_by ON sales
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.bill_number IS NOT OLD.bill_number OR NEW.bill_date IS NOT OLD.bill_date OR
         NEW.patient_name_snapshot IS NOT OLD.patient_name_snapshot OR
         NEW.doctor_name_snapshot IS NOT OLD.doctor_name_snapshot OR
         NEW.gross_amount IS NOT OLD.gross_amount OR
         NEW.discount_amount IS NOT OLD.discount_amount OR NEW.tax_amount IS NOT OLD.tax_amount OR
         NEW.net_amount IS NOT OLD.net_amount OR NEW.amount_paid IS NOT OLD.amount_paid OR
         NEW.payment_status IS NOT OLD.payment_status OR NEW.bill_status IS NOT OLD.bill_status OR
         NEW.void_reason IS NOT OLD.void_reason OR NEW.voided_at IS NOT OLD.voided_at OR
         NEW.created_by IS NOT OLD.created_by)
BEGIN
    UPDATE sales SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_sale_returns_touch;
CREATE TRIGGER trg_sale_returns_touch
AFTER UPDATE OF return_number, sale_id, refund_amount, refund_mode, remarks, created_by ON
    sale_returns
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.return_number IS NOT OLD.return_number OR NEW.sale_id IS NOT OLD.sale_id OR
         NEW.refund_amount IS NOT OLD.refund_amount OR NEW.refund_mode IS NOT OLD.refund_mode OR
         NEW.remarks IS NOT OLD.remarks OR NEW.created_by IS NOT OLD.created_by)
BEGIN
    UPDATE sale_returns SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_purchases_touch;
CREATE TRIGGER trg_purchases_touch
AFTER UPDATE OF grn_number, invoice_number, invoice_date, supplier_id, total_amount, is_void,
    voided_at, voided_by, is_opening_stock, created_by ON purchases
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.grn_number IS NOT OLD.grn_number OR NEW.invoice_number IS NOT OLD.invoice_number OR
         NEW.invoice_date IS NOT OLD.invoice_date OR NEW.supplier_id IS NOT OLD.supplier_id OR
         NEW.total_amount IS NOT OLD.total_amount OR NEW.is_void IS NOT OLD.is_void OR
         NEW.voided_at IS NOT OLD.voided_at OR NEW.voided_by IS NOT OLD.voided_by OR
         NEW.is_opening_stock IS NOT OLD.is_opening_stock OR NEW.created_by IS NOT OLD.created_by)
BEGIN
    UPDATE purchases SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_purchase_returns_touch;
CREATE TRIGGER trg_purchase_returns_touch
AFTER UPDATE OF return_number, purchase_id, total_value, remarks, created_by ON purchase_returns
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.return_number IS NOT OLD.return_number OR NEW.purchase_id IS NOT OLD.purchase_id OR
         NEW.total_value IS NOT OLD.total_value OR NEW.remarks IS NOT OLD.remarks OR
         NEW.created_by IS NOT OLD.created_by)
BEGIN
    UPDATE purchase_returns SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_purchase_payments_touch;
CREATE TRIGGER trg_purchase_payments_touch
AFTER UPDATE OF purchase_id, payment_mode_name, amount, payment_date, reference_number, created_by
    ON purchase_payments
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.purchase_id IS NOT OLD.purchase_id OR
         NEW.payment_mode_name IS NOT OLD.payment_mode_name OR NEW.amount IS NOT OLD.amount OR
         NEW.payment_date IS NOT OLD.payment_date OR
         NEW.reference_number IS NOT OLD.reference_number OR NEW.created_by IS NOT OLD.created_by)
BEGIN
    UPDATE purchase_payments SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_supplier_credits_touch;
CREATE TRIGGER trg_supplier_credits_touch
AFTER UPDATE OF supplier_id, source_type, return_number, original_amount, remaining_amount, status
    ON supplier_credits
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.supplier_id IS NOT OLD.supplier_id OR NEW.source_type IS NOT OLD.source_type OR
         NEW.return_number IS NOT OLD.return_number OR
         NEW.original_amount IS NOT OLD.original_amount OR
         NEW.remaining_amount IS NOT OLD.remaining_amount OR NEW.status IS NOT OLD.status)
BEGIN
    UPDATE supplier_credits SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_purchase_items_touch;
CREATE TRIGGER trg_purchase_items_touch
AFTER UPDATE OF product_id, batch_number, expiry_date, current_quantity, purchase_price, mrp,
    sale_price, storage_location_id, archived_at ON purchase_items
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.product_id IS NOT OLD.product_id OR NEW.batch_number IS NOT OLD.batch_number OR
         NEW.expiry_date IS NOT OLD.expiry_date OR
         NEW.current_quantity IS NOT OLD.current_quantity OR
         NEW.purchase_price IS NOT OLD.purchase_price OR NEW.mrp IS NOT OLD.mrp OR
         NEW.sale_price IS NOT OLD.sale_price OR
         NEW.storage_location_id IS NOT OLD.storage_location_id OR
         NEW.archived_at IS NOT OLD.archived_at)
BEGIN
    UPDATE purchase_items SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_products_touch;
CREATE TRIGGER trg_products_touch
AFTER UPDATE OF name, item_type, manufacturer_name, drug_schedule, is_narcotic, gst_percent,
    archived_at ON products
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.name IS NOT OLD.name OR NEW.item_type IS NOT OLD.item_type OR
         NEW.manufacturer_name IS NOT OLD.manufacturer_name OR
         NEW.drug_schedule IS NOT OLD.drug_schedule OR NEW.is_narcotic IS NOT OLD.is_narcotic OR
         NEW.gst_percent IS NOT OLD.gst_percent OR NEW.archived_at IS NOT OLD.archived_at)
BEGIN
    UPDATE products SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_lab_reports_touch;
CREATE TRIGGER trg_lab_reports_touch
AFTER UPDATE OF template_name, patient_id, doctor_name, order_date, status, is_void, voided_at,
    finalized_at, invoice_id ON lab_reports
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.template_name IS NOT OLD.template_name OR NEW.patient_id IS NOT OLD.patient_id OR
         NEW.doctor_name IS NOT OLD.doctor_name OR NEW.order_date IS NOT OLD.order_date OR
         NEW.status IS NOT OLD.status OR NEW.is_void IS NOT OLD.is_void OR
         NEW.voided_at IS NOT OLD.voided_at OR NEW.finalized_at IS NOT OLD.finalized_at OR
         NEW.invoice_id IS NOT OLD.invoice_id)
BEGIN
    UPDATE lab_reports SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_lab_test_templates_touch;
CREATE TRIGGER trg_lab_test_templates_touch
AFTER UPDATE OF name, category, report_type, default_price ON lab_test_templates
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.name IS NOT OLD.name OR NEW.category IS NOT OLD.category OR
         NEW.report_type IS NOT OLD.report_type OR NEW.default_price IS NOT OLD.default_price)
BEGIN
    UPDATE lab_test_templates SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_xray_orders_touch;
CREATE TRIGGER trg_xray_orders_touch
AFTER UPDATE OF template_name, patient_id, doctor_name, order_date, is_void, voided_at, invoice_id
    ON xray_orders
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.template_name IS NOT OLD.template_name OR NEW.patient_id IS NOT OLD.patient_id OR
         NEW.doctor_name IS NOT OLD.doctor_name OR NEW.order_date IS NOT OLD.order_date OR
         NEW.is_void IS NOT OLD.is_void OR NEW.voided_at IS NOT OLD.voided_at OR
         NEW.invoice_id IS NOT OLD.invoice_id)
BEGIN
    UPDATE xray_orders SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_usg_orders_touch;
CREATE TRIGGER trg_usg_orders_touch
AFTER UPDATE OF template_name, patient_id, doctor_name, order_date, is_void, voided_at, invoice_id
    ON usg_orders
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.template_name IS NOT OLD.template_name OR NEW.patient_id IS NOT OLD.patient_id OR
         NEW.doctor_name IS NOT OLD.doctor_name OR NEW.order_date IS NOT OLD.order_date OR
         NEW.is_void IS NOT OLD.is_void OR NEW.voided_at IS NOT OLD.voided_at OR
         NEW.invoice_id IS NOT OLD.invoice_id)
BEGIN
    UPDATE usg_orders SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.id;
END;

-- An admission shows the discharge type of its summary: a summary that gives or changes it moves
-- the admission.
CREATE TRIGGER trg_discharge_summaries_touch_admission_insert
AFTER INSERT ON discharge_summaries
FOR EACH ROW
WHEN NEW.discharge_type IS NOT NULL
BEGIN
    UPDATE ip_admissions SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id = NEW.admission_id;
END;

CREATE TRIGGER trg_discharge_summaries_touch_admission_update
AFTER UPDATE OF admission_id, discharge_type ON discharge_summaries
FOR EACH ROW
WHEN NEW.discharge_type IS NOT OLD.discharge_type OR NEW.admission_id IS NOT OLD.admission_id
BEGIN
    UPDATE ip_admissions SET updated_at = (SELECT stamp FROM change_clock_next)
    WHERE id IN (OLD.admission_id, NEW.admission_id);
END;
