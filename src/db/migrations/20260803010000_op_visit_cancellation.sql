ALTER TABLE op_visits ADD COLUMN cancelled_at TEXT;
ALTER TABLE op_visits ADD COLUMN cancel_reason TEXT;

-- A cancellation is its own audit action and carries its reason; a later change of the
-- reason alone only stamps the row.
DROP TRIGGER IF EXISTS trg_op_visits_touch;
DROP TRIGGER IF EXISTS trg_audit_op_visits_update;

CREATE TRIGGER trg_op_visits_touch
AFTER UPDATE ON op_visits
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.status IS NOT OLD.status OR NEW.doctor_name IS NOT OLD.doctor_name OR
         NEW.department IS NOT OLD.department OR NEW.cancel_reason IS NOT OLD.cancel_reason)
BEGIN
    UPDATE op_visits SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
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
