-- Each audit trigger of an update names the columns it watches (UPDATE OF). It compares only
-- those, so what it records, and when, is as before. A trigger without such a list is compiled
-- into every UPDATE of its table, and with it the audit trail's insert and its search index's
-- triggers. The change clock's and the touch triggers' writes of a row's change time are such
-- UPDATEs, made by most saves, which therefore compiled the audit trail's writes once more for
-- nothing. Named, these triggers are compiled only into the UPDATEs that write what they watch.

DROP TRIGGER trg_audit_doctors_update;
CREATE TRIGGER trg_audit_doctors_update
AFTER UPDATE OF name, registration_number, phone ON doctors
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

DROP TRIGGER trg_audit_invoices_update;
CREATE TRIGGER trg_audit_invoices_update
AFTER UPDATE OF payment_status, amount_paid, discount_amount, net_amount ON invoices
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

DROP TRIGGER trg_audit_ip_admissions_update;
CREATE TRIGGER trg_audit_ip_admissions_update
AFTER UPDATE OF status, ward, bed_number, discharged_at ON ip_admissions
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

DROP TRIGGER trg_audit_lab_reports_update;
CREATE TRIGGER trg_audit_lab_reports_update
AFTER UPDATE OF status, is_void, finalized_at, order_date ON lab_reports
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

DROP TRIGGER trg_audit_lab_templates_update;
CREATE TRIGGER trg_audit_lab_templates_update
AFTER UPDATE OF name, default_price ON lab_test_templates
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

DROP TRIGGER trg_audit_op_visits_update;
CREATE TRIGGER trg_audit_op_visits_update
AFTER UPDATE OF status, doctor_name, department ON op_visits
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.status IS NOT OLD.status OR NEW.doctor_name IS NOT OLD.doctor_name OR
         NEW.department IS NOT OLD.department)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN NEW.status = 'cancelled' AND OLD.status IS NOT 'cancelled' THEN 'cancel'
            ELSE 'update'
        END,
        'op_visits',
        NEW.id,
        CASE
            WHEN NEW.status = 'cancelled' AND OLD.status IS NOT 'cancelled' THEN NEW.cancel_reason
            ELSE NULL
        END,
        json_object('status', OLD.status, 'doctorName', OLD.doctor_name,
            'department', OLD.department),
        json_object('status', NEW.status, 'doctorName', NEW.doctor_name,
            'department', NEW.department, 'cancelledAt', NEW.cancelled_at,
            'cancelReason', NEW.cancel_reason)
    );
END;

DROP TRIGGER trg_audit_patients_update;
CREATE TRIGGER trg_audit_patients_update
AFTER UPDATE OF mrn, name, phone, age, sex, address ON patients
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

DROP TRIGGER trg_audit_products_update;
CREATE TRIGGER trg_audit_products_update
AFTER UPDATE OF name, archived_at, drug_schedule, is_narcotic, gst_percent, minimum_stock
    ON products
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

DROP TRIGGER trg_audit_purchase_items_update;
CREATE TRIGGER trg_audit_purchase_items_update
AFTER UPDATE OF batch_number, expiry_date, purchase_price, mrp, sale_price, storage_location_id,
    current_quantity, archived_at ON purchase_items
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
        (SELECT actor FROM audit_context WHERE id = 1),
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
        (SELECT reason FROM audit_context WHERE id = 1),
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

DROP TRIGGER trg_audit_purchases_update;
CREATE TRIGGER trg_audit_purchases_update
AFTER UPDATE OF is_void, total_amount ON purchases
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

DROP TRIGGER trg_audit_sales_update;
CREATE TRIGGER trg_audit_sales_update
AFTER UPDATE OF bill_status, payment_status, amount_paid ON sales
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

DROP TRIGGER trg_audit_supplier_credits_update;
CREATE TRIGGER trg_audit_supplier_credits_update
AFTER UPDATE OF remaining_amount, status ON supplier_credits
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

DROP TRIGGER trg_audit_usg_orders_update;
CREATE TRIGGER trg_audit_usg_orders_update
AFTER UPDATE OF is_void ON usg_orders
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

DROP TRIGGER trg_audit_xray_orders_update;
CREATE TRIGGER trg_audit_xray_orders_update
AFTER UPDATE OF is_void ON xray_orders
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
