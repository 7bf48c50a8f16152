-- Admissions keep no discharge type of their own any more; the triggers watch only what the
-- table has.
DROP TRIGGER IF EXISTS trg_ip_admissions_touch;
DROP TRIGGER IF EXISTS trg_audit_ip_admissions_update;

CREATE TRIGGER trg_ip_admissions_touch
AFTER UPDATE ON ip_admissions
FOR EACH ROW
WHEN NEW.updated_at IS OLD.updated_at
    AND (NEW.status IS NOT OLD.status OR NEW.ward IS NOT OLD.ward OR
         NEW.bed_number IS NOT OLD.bed_number OR NEW.discharged_at IS NOT OLD.discharged_at)
BEGIN
    UPDATE ip_admissions SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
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
