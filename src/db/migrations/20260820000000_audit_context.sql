-- Holds its one row only inside a batch-edit transaction, naming who changes the batch and why.
CREATE TABLE audit_context (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    actor TEXT,
    reason TEXT
);

DROP TRIGGER IF EXISTS trg_audit_purchase_items_update;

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
