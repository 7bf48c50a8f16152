-- Report feeds page changed rows by COALESCE(updated_at, created_at), so every table whose rows
-- change after insert gets an updated_at that touch triggers keep current.
ALTER TABLE op_visits ADD COLUMN updated_at TEXT;
ALTER TABLE ip_admissions ADD COLUMN updated_at TEXT;
ALTER TABLE invoices ADD COLUMN updated_at TEXT;
ALTER TABLE sales ADD COLUMN updated_at TEXT;
ALTER TABLE sale_payments ADD COLUMN updated_at TEXT;
ALTER TABLE purchases ADD COLUMN updated_at TEXT;
ALTER TABLE purchase_items ADD COLUMN updated_at TEXT;
ALTER TABLE supplier_credits ADD COLUMN updated_at TEXT;
ALTER TABLE xray_orders ADD COLUMN updated_at TEXT;
ALTER TABLE usg_orders ADD COLUMN updated_at TEXT;

-- The append-only audit trail. seq never goes back, even after a reset, so it serves as the
-- cursor of the audit feed.
CREATE TABLE audit_events (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE DEFAULT (lower(hex(randomblob(16)))),
    happened_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    actor TEXT,
    action TEXT NOT NULL,
    entity TEXT NOT NULL,
    record_id TEXT NOT NULL,
    reason TEXT,
    before_json TEXT,
    after_json TEXT
);

CREATE INDEX idx_audit_events_entity ON audit_events (entity, record_id);
CREATE INDEX idx_audit_events_time ON audit_events (happened_at);

-- Holds its one row only inside the transaction that applies rows pulled from the reception
-- host; while it does, no audit trigger fires, so mirrored rows are not audited again.
CREATE TABLE sync_write_suppression (
    id INTEGER PRIMARY KEY CHECK (id = 1)
);

-- Touch triggers: a statement that sets updated_at itself keeps its own value.

CREATE TRIGGER trg_sales_touch
AFTER UPDATE ON sales
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.bill_status IS NOT OLD.bill_status OR NEW.payment_status IS NOT OLD.payment_status OR
         NEW.amount_paid IS NOT OLD.amount_paid)
BEGIN
    UPDATE sales SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

CREATE TRIGGER trg_purchases_touch
AFTER UPDATE ON purchases
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.is_void IS NOT OLD.is_void OR NEW.total_amount IS NOT OLD.total_amount)
BEGIN
    UPDATE purchases SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

CREATE TRIGGER trg_purchase_items_touch
AFTER UPDATE ON purchase_items
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.batch_number IS NOT OLD.batch_number OR NEW.expiry_date IS NOT OLD.expiry_date OR
         NEW.purchase_price IS NOT OLD.purchase_price OR NEW.mrp IS NOT OLD.mrp OR
         NEW.sale_price IS NOT OLD.sale_price OR
         NEW.storage_location_id IS NOT OLD.storage_location_id OR
         NEW.current_quantity IS NOT OLD.current_quantity OR NEW.archived_at IS NOT OLD.archived_at)
BEGIN
    UPDATE purchase_items SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

CREATE TRIGGER trg_op_visits_touch
AFTER UPDATE ON op_visits
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.status IS NOT OLD.status OR NEW.doctor_name IS NOT OLD.doctor_name OR
         NEW.department IS NOT OLD.department)
BEGIN
    UPDATE op_visits SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

CREATE TRIGGER trg_ip_admissions_touch
AFTER UPDATE ON ip_admissions
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.status IS NOT OLD.status OR NEW.ward IS NOT OLD.ward OR
         NEW.bed_number IS NOT OLD.bed_number OR NEW.discharged_at IS NOT OLD.discharged_at)
BEGIN
    UPDATE ip_admissions SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

CREATE TRIGGER trg_invoices_touch
AFTER UPDATE ON invoices
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.payment_status IS NOT OLD.payment_status OR NEW.amount_paid IS NOT OLD.amount_paid OR
         NEW.discount_amount IS NOT OLD.discount_amount OR NEW.net_amount IS NOT OLD.net_amount)
BEGIN
    UPDATE invoices SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

CREATE TRIGGER trg_xray_orders_touch
AFTER UPDATE ON xray_orders
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.is_void IS NOT OLD.is_void)
BEGIN
    UPDATE xray_orders SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

CREATE TRIGGER trg_usg_orders_touch
AFTER UPDATE ON usg_orders
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.is_void IS NOT OLD.is_void)
BEGIN
    UPDATE usg_orders SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

CREATE TRIGGER trg_sale_payments_touch
AFTER UPDATE ON sale_payments
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.is_void IS NOT OLD.is_void)
BEGIN
    UPDATE sale_payments SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

CREATE TRIGGER trg_supplier_credits_touch
AFTER UPDATE ON supplier_credits
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.remaining_amount IS NOT OLD.remaining_amount OR NEW.status IS NOT OLD.status)
BEGIN
    UPDATE supplier_credits SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

CREATE TRIGGER trg_lab_reports_touch
AFTER UPDATE ON lab_reports
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.status IS NOT OLD.status OR NEW.is_void IS NOT OLD.is_void OR
         NEW.finalized_at IS NOT OLD.finalized_at OR NEW.order_date IS NOT OLD.order_date)
BEGIN
    UPDATE lab_reports SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

-- Audit triggers: one event per insert, and per update of a watched column, in the same
-- transaction as the change.

CREATE TRIGGER trg_audit_patients_insert
AFTER INSERT ON patients
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'patients',
        NEW.id,
        NULL,
        NULL,
        json_object('mrn', NEW.mrn, 'name', NEW.name, 'phone', NEW.phone, 'age', NEW.age,
            'sex', NEW.sex, 'recordType', NEW.record_type)
    );
END;

CREATE TRIGGER trg_audit_patients_update
AFTER UPDATE ON patients
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.mrn IS NOT OLD.mrn OR NEW.name IS NOT OLD.name OR NEW.phone IS NOT OLD.phone OR
         NEW.age IS NOT OLD.age OR NEW.sex IS NOT OLD.sex OR NEW.address IS NOT OLD.address)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'update',
        'patients',
        NEW.id,
        NULL,
        json_object('mrn', OLD.mrn, 'name', OLD.name, 'phone', OLD.phone, 'age', OLD.age,
            'sex', OLD.sex, 'address', OLD.address),
        json_object('mrn', NEW.mrn, 'name', NEW.name, 'phone', NEW.phone, 'age', NEW.age,
            'sex', NEW.sex, 'address', NEW.address)
    );
END;

CREATE TRIGGER trg_audit_doctors_insert
AFTER INSERT ON doctors
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'doctors',
        NEW.id,
        NULL,
        NULL,
        json_object('name', NEW.name, 'registrationNumber', NEW.registration_number)
    );
END;

CREATE TRIGGER trg_audit_doctors_update
AFTER UPDATE ON doctors
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.name IS NOT OLD.name OR NEW.registration_number IS NOT OLD.registration_number OR
         NEW.phone IS NOT OLD.phone)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'update',
        'doctors',
        NEW.id,
        NULL,
        json_object('name', OLD.name, 'registrationNumber', OLD.registration_number,
            'phone', OLD.phone),
        json_object('name', NEW.name, 'registrationNumber', NEW.registration_number,
            'phone', NEW.phone)
    );
END;

CREATE TRIGGER trg_audit_op_visits_insert
AFTER INSERT ON op_visits
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'op_visits',
        NEW.id,
        NULL,
        NULL,
        json_object('visitNumber', NEW.visit_number, 'patientId', NEW.patient_id,
            'visitDate', NEW.visit_date, 'doctorName', NEW.doctor_name,
            'department', NEW.department, 'status', NEW.status)
    );
END;

CREATE TRIGGER trg_audit_op_visits_update
AFTER UPDATE ON op_visits
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.status IS NOT OLD.status OR NEW.doctor_name IS NOT OLD.doctor_name OR
         NEW.department IS NOT OLD.department)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'update',
        'op_visits',
        NEW.id,
        NULL,
        json_object('status', OLD.status, 'doctorName', OLD.doctor_name,
            'department', OLD.department),
        json_object('status', NEW.status, 'doctorName', NEW.doctor_name,
            'department', NEW.department)
    );
END;

CREATE TRIGGER trg_audit_ip_admissions_insert
AFTER INSERT ON ip_admissions
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'ip_admissions',
        NEW.id,
        NULL,
        NULL,
        json_object('admissionNumber', NEW.admission_number, 'patientId', NEW.patient_id,
            'admittedAt', NEW.admitted_at, 'ward', NEW.ward,
            'admittingDoctor', NEW.admitting_doctor, 'status', NEW.status)
    );
END;

CREATE TRIGGER trg_audit_ip_admissions_update
AFTER UPDATE ON ip_admissions
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.status IS NOT OLD.status OR NEW.ward IS NOT OLD.ward OR
         NEW.bed_number IS NOT OLD.bed_number OR NEW.discharged_at IS NOT OLD.discharged_at)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN NEW.status = 'discharged' AND OLD.status IS NOT 'discharged' THEN 'discharge'
            ELSE 'update'
        END,
        'ip_admissions',
        NEW.id,
        NULL,
        json_object('status', OLD.status, 'ward', OLD.ward, 'bedNumber', OLD.bed_number,
            'dischargedAt', OLD.discharged_at),
        json_object('status', NEW.status, 'ward', NEW.ward, 'bedNumber', NEW.bed_number,
            'dischargedAt', NEW.discharged_at)
    );
END;

CREATE TRIGGER trg_audit_invoices_insert
AFTER INSERT ON invoices
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'invoices',
        NEW.id,
        NULL,
        NULL,
        json_object('invoiceNumber', NEW.invoice_number, 'sourceType', NEW.source_type,
            'invoiceDate', NEW.invoice_date, 'netAmount', NEW.net_amount,
            'paymentStatus', NEW.payment_status)
    );
END;

CREATE TRIGGER trg_audit_invoices_update
AFTER UPDATE ON invoices
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.payment_status IS NOT OLD.payment_status OR NEW.amount_paid IS NOT OLD.amount_paid OR
         NEW.discount_amount IS NOT OLD.discount_amount OR NEW.net_amount IS NOT OLD.net_amount)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN NEW.payment_status = 'void' AND OLD.payment_status IS NOT 'void' THEN 'void'
            ELSE 'update'
        END,
        'invoices',
        NEW.id,
        NULL,
        json_object('paymentStatus', OLD.payment_status, 'amountPaid', OLD.amount_paid,
            'discountAmount', OLD.discount_amount, 'netAmount', OLD.net_amount),
        json_object('paymentStatus', NEW.payment_status, 'amountPaid', NEW.amount_paid,
            'discountAmount', NEW.discount_amount, 'netAmount', NEW.net_amount)
    );
END;

CREATE TRIGGER trg_audit_invoice_payments_insert
AFTER INSERT ON invoice_payments
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'invoice_payments',
        NEW.id,
        NULL,
        NULL,
        json_object('invoiceId', NEW.invoice_id, 'amount', NEW.amount,
            'paymentMode', NEW.payment_mode, 'referenceNumber', NEW.reference_number,
            'paidAt', NEW.paid_at)
    );
END;

CREATE TRIGGER trg_audit_sales_insert
AFTER INSERT ON sales
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NEW.created_by,
        'insert',
        'sales',
        NEW.id,
        NULL,
        NULL,
        json_object('billNumber', NEW.bill_number, 'billDate', NEW.bill_date,
            'patientName', NEW.patient_name_snapshot, 'netAmount', NEW.net_amount,
            'paymentStatus', NEW.payment_status, 'billStatus', NEW.bill_status)
    );
END;

CREATE TRIGGER trg_audit_sales_update
AFTER UPDATE ON sales
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.bill_status IS NOT OLD.bill_status OR NEW.payment_status IS NOT OLD.payment_status OR
         NEW.amount_paid IS NOT OLD.amount_paid)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        COALESCE(NEW.created_by, OLD.created_by),
        CASE
            WHEN NEW.bill_status = 'cancelled' AND OLD.bill_status IS NOT 'cancelled' THEN 'void'
            ELSE 'update'
        END,
        'sales',
        NEW.id,
        NEW.void_reason,
        json_object('billNumber', OLD.bill_number, 'billStatus', OLD.bill_status,
            'paymentStatus', OLD.payment_status, 'amountPaid', OLD.amount_paid),
        json_object('billNumber', NEW.bill_number, 'billStatus', NEW.bill_status,
            'paymentStatus', NEW.payment_status, 'amountPaid', NEW.amount_paid,
            'voidedAt', NEW.voided_at)
    );
END;

CREATE TRIGGER trg_audit_sale_payments_insert
AFTER INSERT ON sale_payments
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'sale_payments',
        NEW.id,
        NULL,
        NULL,
        json_object('saleId', NEW.sale_id, 'paymentMode', NEW.payment_mode, 'amount', NEW.amount,
            'referenceNumber', NEW.reference_number)
    );
END;

CREATE TRIGGER trg_audit_sale_payments_update
AFTER UPDATE ON sale_payments
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.is_void IS NOT OLD.is_void)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN NEW.is_void = 1 THEN 'void'
            ELSE 'update'
        END,
        'sale_payments',
        NEW.id,
        NULL,
        json_object('saleId', OLD.sale_id, 'amount', OLD.amount, 'isVoid', OLD.is_void),
        json_object('saleId', NEW.sale_id, 'amount', NEW.amount, 'isVoid', NEW.is_void)
    );
END;

CREATE TRIGGER trg_audit_sale_returns_insert
AFTER INSERT ON sale_returns
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NEW.created_by,
        'insert',
        'sale_returns',
        NEW.id,
        NEW.remarks,
        NULL,
        json_object('returnNumber', NEW.return_number, 'saleId', NEW.sale_id,
            'refundAmount', NEW.refund_amount, 'refundMode', NEW.refund_mode)
    );
END;

CREATE TRIGGER trg_audit_purchases_insert
AFTER INSERT ON purchases
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NEW.created_by,
        'insert',
        'purchases',
        NEW.id,
        NULL,
        NULL,
        json_object('grnNumber', NEW.grn_number, 'invoiceNumber', NEW.invoice_number,
            'invoiceDate', NEW.invoice_date, 'totalAmount', NEW.total_amount,
            'isOpeningStock', NEW.is_opening_stock)
    );
END;

CREATE TRIGGER trg_audit_purchases_update
AFTER UPDATE ON purchases
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.is_void IS NOT OLD.is_void OR NEW.total_amount IS NOT OLD.total_amount)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        COALESCE(NEW.voided_by, NEW.created_by),
        CASE
            WHEN OLD.is_void = 0 AND NEW.is_void = 1 THEN 'void'
            ELSE 'update'
        END,
        'purchases',
        NEW.id,
        NULL,
        json_object('grnNumber', OLD.grn_number, 'totalAmount', OLD.total_amount,
            'isVoid', OLD.is_void),
        json_object('grnNumber', NEW.grn_number, 'totalAmount', NEW.total_amount,
            'isVoid', NEW.is_void, 'voidedAt', NEW.voided_at, 'voidedBy', NEW.voided_by)
    );
END;

CREATE TRIGGER trg_audit_purchase_items_insert
AFTER INSERT ON purchase_items
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'purchase_items',
        NEW.id,
        NULL,
        NULL,
        json_object('purchaseId', NEW.purchase_id, 'productId', NEW.product_id,
            'batchNumber', NEW.batch_number, 'expiryDate', NEW.expiry_date,
            'quantity', NEW.quantity, 'freeQuantity', NEW.free_quantity,
            'purchasePrice', NEW.purchase_price, 'mrp', NEW.mrp, 'salePrice', NEW.sale_price)
    );
END;

CREATE TRIGGER trg_audit_purchase_items_update
AFTER UPDATE ON purchase_items
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.batch_number IS NOT OLD.batch_number OR NEW.expiry_date IS NOT OLD.expiry_date OR
         NEW.purchase_price IS NOT OLD.purchase_price OR NEW.mrp IS NOT OLD.mrp OR
         NEW.sale_price IS NOT OLD.sale_price OR
         NEW.storage_location_id IS NOT OLD.storage_location_id OR
         NEW.current_quantity IS NOT OLD.current_quantity OR NEW.archived_at IS NOT OLD.archived_at)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN NEW.current_quantity IS NOT OLD.current_quantity
                AND NOT (NEW.batch_number IS NOT OLD.batch_number OR
                        NEW.expiry_date IS NOT OLD.expiry_date OR
                        NEW.purchase_price IS NOT OLD.purchase_price OR NEW.mrp IS NOT OLD.mrp OR
                        NEW.sale_price IS NOT OLD.sale_price OR
                        NEW.storage_location_id IS NOT OLD.storage_location_id OR
                        NEW.archived_at IS NOT OLD.archived_at) THEN 'stock_change'
            ELSE 'batch_edit'
        END,
        'purchase_items',
        NEW.id,
        NULL,
        json_object('batchNumber', OLD.batch_number, 'expiryDate', OLD.expiry_date,
            'purchasePrice', OLD.purchase_price, 'mrp', OLD.mrp, 'salePrice', OLD.sale_price,
            'storageLocationId', OLD.storage_location_id, 'currentQuantity', OLD.current_quantity,
            'archivedAt', OLD.archived_at),
        json_object('batchNumber', NEW.batch_number, 'expiryDate', NEW.expiry_date,
            'purchasePrice', NEW.purchase_price, 'mrp', NEW.mrp, 'salePrice', NEW.sale_price,
            'storageLocationId', NEW.storage_location_id, 'currentQuantity', NEW.current_quantity,
            'archivedAt', NEW.archived_at)
    );
END;

CREATE TRIGGER trg_audit_purchase_returns_insert
AFTER INSERT ON purchase_returns
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NEW.created_by,
        'insert',
        'purchase_returns',
        NEW.id,
        NEW.remarks,
        NULL,
        json_object('returnNumber', NEW.return_number, 'purchaseId', NEW.purchase_id,
            'totalValue', NEW.total_value)
    );
END;

CREATE TRIGGER trg_audit_purchase_payments_insert
AFTER INSERT ON purchase_payments
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NEW.created_by,
        'insert',
        'purchase_payments',
        NEW.id,
        NULL,
        NULL,
        json_object('purchaseId', NEW.purchase_id, 'paymentMode', NEW.payment_mode_name,
            'amount', NEW.amount, 'paymentDate', NEW.payment_date,
            'referenceNumber', NEW.reference_number)
    );
END;

CREATE TRIGGER trg_audit_supplier_credits_insert
AFTER INSERT ON supplier_credits
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'supplier_credits',
        NEW.id,
        NULL,
        NULL,
        json_object('supplierId', NEW.supplier_id, 'sourceType', NEW.source_type,
            'returnNumber', NEW.return_number, 'originalAmount', NEW.original_amount,
            'status', NEW.status)
    );
END;

CREATE TRIGGER trg_audit_supplier_credits_update
AFTER UPDATE ON supplier_credits
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.remaining_amount IS NOT OLD.remaining_amount OR NEW.status IS NOT OLD.status)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'update',
        'supplier_credits',
        NEW.id,
        NULL,
        json_object('remainingAmount', OLD.remaining_amount, 'status', OLD.status),
        json_object('remainingAmount', NEW.remaining_amount, 'status', NEW.status)
    );
END;

CREATE TRIGGER trg_audit_supplier_credit_applications_insert
AFTER INSERT ON supplier_credit_applications
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NEW.settled_by,
        'insert',
        'supplier_credit_applications',
        NEW.id,
        NULL,
        NULL,
        json_object('creditId', NEW.credit_id, 'purchaseId', NEW.purchase_id, 'amount', NEW.amount)
    );
END;

CREATE TRIGGER trg_audit_supplier_credit_refunds_insert
AFTER INSERT ON supplier_credit_refunds
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NEW.settled_by,
        'insert',
        'supplier_credit_refunds',
        NEW.id,
        NEW.notes,
        NULL,
        json_object('creditId', NEW.credit_id, 'amount', NEW.amount)
    );
END;

CREATE TRIGGER trg_audit_products_insert
AFTER INSERT ON products
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'products',
        NEW.id,
        NULL,
        NULL,
        json_object('name', NEW.name, 'itemType', NEW.item_type, 'drugSchedule', NEW.drug_schedule,
            'isNarcotic', NEW.is_narcotic)
    );
END;

CREATE TRIGGER trg_audit_products_update
AFTER UPDATE ON products
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.name IS NOT OLD.name OR NEW.archived_at IS NOT OLD.archived_at OR
         NEW.drug_schedule IS NOT OLD.drug_schedule OR NEW.is_narcotic IS NOT OLD.is_narcotic OR
         NEW.gst_percent IS NOT OLD.gst_percent OR NEW.minimum_stock IS NOT OLD.minimum_stock)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN OLD.archived_at IS NULL AND NEW.archived_at IS NOT NULL THEN 'archive'
            WHEN OLD.archived_at IS NOT NULL AND NEW.archived_at IS NULL THEN 'restore'
            ELSE 'update'
        END,
        'products',
        NEW.id,
        NULL,
        json_object('name', OLD.name, 'archivedAt', OLD.archived_at,
            'drugSchedule', OLD.drug_schedule, 'isNarcotic', OLD.is_narcotic,
            'gstPercent', OLD.gst_percent, 'minimumStock', OLD.minimum_stock),
        json_object('name', NEW.name, 'archivedAt', NEW.archived_at,
            'drugSchedule', NEW.drug_schedule, 'isNarcotic', NEW.is_narcotic,
            'gstPercent', NEW.gst_percent, 'minimumStock', NEW.minimum_stock)
    );
END;

CREATE TRIGGER trg_audit_suppliers_insert
AFTER INSERT ON suppliers
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'suppliers',
        NEW.id,
        NULL,
        NULL,
        json_object('name', NEW.name, 'phone', NEW.phone)
    );
END;

CREATE TRIGGER trg_audit_suppliers_update
AFTER UPDATE ON suppliers
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.name IS NOT OLD.name OR NEW.phone IS NOT OLD.phone OR NEW.address IS NOT OLD.address)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'update',
        'suppliers',
        NEW.id,
        NULL,
        json_object('name', OLD.name, 'phone', OLD.phone, 'address', OLD.address),
        json_object('name', NEW.name, 'phone', NEW.phone, 'address', NEW.address)
    );
END;

CREATE TRIGGER trg_audit_lab_reports_insert
AFTER INSERT ON lab_reports
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'lab_reports',
        NEW.id,
        NULL,
        NULL,
        json_object('templateName', NEW.template_name, 'patientId', NEW.patient_id,
            'orderDate', NEW.order_date, 'status', NEW.status, 'doctorName', NEW.doctor_name,
            'invoiceId', NEW.invoice_id)
    );
END;

CREATE TRIGGER trg_audit_lab_reports_update
AFTER UPDATE ON lab_reports
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.status IS NOT OLD.status OR NEW.is_void IS NOT OLD.is_void OR
         NEW.finalized_at IS NOT OLD.finalized_at OR NEW.order_date IS NOT OLD.order_date)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN OLD.is_void = 0 AND NEW.is_void = 1 THEN 'void'
            WHEN NEW.status = 'final' AND OLD.status IS NOT 'final' THEN 'finalize'
            ELSE 'update'
        END,
        'lab_reports',
        NEW.id,
        NULL,
        json_object('templateName', OLD.template_name, 'status', OLD.status, 'isVoid', OLD.is_void,
            'orderDate', OLD.order_date),
        json_object('templateName', NEW.template_name, 'status', NEW.status, 'isVoid', NEW.is_void,
            'orderDate', NEW.order_date, 'voidedAt', NEW.voided_at,
            'finalizedAt', NEW.finalized_at)
    );
END;

CREATE TRIGGER trg_audit_lab_templates_update
AFTER UPDATE ON lab_test_templates
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.name IS NOT OLD.name OR NEW.default_price IS NOT OLD.default_price)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN NEW.default_price IS NOT OLD.default_price THEN 'price_change'
            ELSE 'update'
        END,
        'lab_test_templates',
        NEW.id,
        NULL,
        json_object('name', OLD.name, 'defaultPrice', OLD.default_price),
        json_object('name', NEW.name, 'defaultPrice', NEW.default_price)
    );
END;

CREATE TRIGGER trg_audit_xray_orders_insert
AFTER INSERT ON xray_orders
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'xray_orders',
        NEW.id,
        NULL,
        NULL,
        json_object('templateName', NEW.template_name, 'patientId', NEW.patient_id,
            'orderDate', NEW.order_date, 'invoiceId', NEW.invoice_id)
    );
END;

CREATE TRIGGER trg_audit_xray_orders_update
AFTER UPDATE ON xray_orders
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.is_void IS NOT OLD.is_void)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN NEW.is_void = 1 THEN 'void'
            ELSE 'update'
        END,
        'xray_orders',
        NEW.id,
        NULL,
        json_object('templateName', OLD.template_name, 'isVoid', OLD.is_void),
        json_object('templateName', NEW.template_name, 'isVoid', NEW.is_void,
            'voidedAt', NEW.voided_at)
    );
END;

CREATE TRIGGER trg_audit_xray_templates_update
AFTER UPDATE ON xray_test_templates
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.name IS NOT OLD.name OR NEW.default_price IS NOT OLD.default_price)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN NEW.default_price IS NOT OLD.default_price THEN 'price_change'
            ELSE 'update'
        END,
        'xray_test_templates',
        NEW.id,
        NULL,
        json_object('name', OLD.name, 'defaultPrice', OLD.default_price),
        json_object('name', NEW.name, 'defaultPrice', NEW.default_price)
    );
END;

CREATE TRIGGER trg_audit_usg_orders_insert
AFTER INSERT ON usg_orders
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'insert',
        'usg_orders',
        NEW.id,
        NULL,
        NULL,
        json_object('templateName', NEW.template_name, 'patientId', NEW.patient_id,
            'orderDate', NEW.order_date, 'invoiceId', NEW.invoice_id)
    );
END;

CREATE TRIGGER trg_audit_usg_orders_update
AFTER UPDATE ON usg_orders
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.is_void IS NOT OLD.is_void)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN NEW.is_void = 1 THEN 'void'
            ELSE 'update'
        END,
        'usg_orders',
        NEW.id,
        NULL,
        json_object('templateName', OLD.template_name, 'isVoid', OLD.is_void),
        json_object('templateName', NEW.template_name, 'isVoid', NEW.is_void,
            'voidedAt', NEW.voided_at)
    );
END;

CREATE TRIGGER trg_audit_usg_templates_update
AFTER UPDATE ON usg_test_templates
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.name IS NOT OLD.name OR NEW.default_price IS NOT OLD.default_price)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN NEW.default_price IS NOT OLD.default_price THEN 'price_change'
            ELSE 'update'
        END,
        'usg_test_templates',
        NEW.id,
        NULL,
        json_object('name', OLD.name, 'defaultPrice', OLD.default_price),
        json_object('name', NEW.name, 'defaultPrice', NEW.default_price)
    );
END;

CREATE TABLE report_sync_sources (
    module_name TEXT PRIMARY KEY CHECK (module_name IN ('reception', 'pharmacy', 'lab')),
    source_url TEXT,
    enabled INTEGER NOT NULL DEFAULT 0,
    last_sync_at TEXT,
    last_error TEXT,
    last_machine TEXT,
    records_received INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

INSERT INTO report_sync_sources (module_name) VALUES ('reception'), ('pharmacy'), ('lab');

-- A cursor advances only in the transaction that commits the mirrored rows, so a failed pull
-- can simply be repeated.
CREATE TABLE report_sync_cursors (
    source_module TEXT NOT NULL CHECK (source_module IN ('reception', 'pharmacy', 'lab')),
    feed TEXT NOT NULL CHECK (feed IN ('reports', 'audit')),
    cursor_value TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    PRIMARY KEY (source_module, feed)
);

INSERT INTO report_sync_cursors (source_module, feed, cursor_value)
VALUES
    ('reception', 'reports', '1970-01-01T00:00:00.000Z'),
    ('reception', 'audit', '0'),
    ('pharmacy', 'reports', '1970-01-01T00:00:00.000Z'),
    ('pharmacy', 'audit', '0'),
    ('lab', 'reports', '1970-01-01T00:00:00.000Z'),
    ('lab', 'audit', '0');

-- Read-only copies of the sources' report rows; a void arrives as an update of is_void.
CREATE TABLE report_mirror_records (
    source_module TEXT NOT NULL,
    source_machine TEXT NOT NULL,
    dataset TEXT NOT NULL,
    record_id TEXT NOT NULL,
    event_date TEXT,
    is_void INTEGER NOT NULL DEFAULT 0,
    payload_json TEXT NOT NULL,
    synced_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    PRIMARY KEY (source_module, dataset, record_id)
);

CREATE INDEX idx_report_mirror_dataset_date
    ON report_mirror_records (source_module, dataset, event_date);

CREATE TABLE report_mirror_audit_events (
    id TEXT PRIMARY KEY,
    source_module TEXT NOT NULL,
    source_machine TEXT NOT NULL,
    source_seq INTEGER NOT NULL,
    happened_at TEXT NOT NULL,
    actor TEXT,
    action TEXT NOT NULL,
    entity TEXT NOT NULL,
    record_id TEXT NOT NULL,
    reason TEXT,
    before_json TEXT,
    after_json TEXT,
    synced_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_mirror_audit_time ON report_mirror_audit_events (source_module, happened_at);
CREATE INDEX idx_mirror_audit_entity ON report_mirror_audit_events (entity, record_id);
