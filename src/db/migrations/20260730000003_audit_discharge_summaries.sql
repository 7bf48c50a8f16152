CREATE TRIGGER trg_audit_discharge_summaries_insert
AFTER INSERT ON discharge_summaries
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        'create',
        'discharge_summaries',
        NEW.id,
        NULL,
        NULL,
        json_object('admissionId', NEW.admission_id, 'status', NEW.status,
            'diagnosis', NEW.diagnosis, 'clinicalCourse', NEW.clinical_course,
            'conditionAtDischarge', NEW.condition_at_discharge,
            'conditionNote', NEW.condition_note, 'medications', NEW.medications,
            'followUpInstructions', NEW.follow_up_instructions, 'followUpDate', NEW.follow_up_date,
            'dischargingDoctor', NEW.discharging_doctor, 'dischargeType', NEW.discharge_type,
            'finalizedAt', NEW.finalized_at)
    );
END;

CREATE TRIGGER trg_audit_discharge_summaries_update
AFTER UPDATE ON discharge_summaries
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND (NEW.status IS NOT OLD.status OR NEW.diagnosis IS NOT OLD.diagnosis OR
         NEW.clinical_course IS NOT OLD.clinical_course OR
         NEW.condition_at_discharge IS NOT OLD.condition_at_discharge OR
         NEW.condition_note IS NOT OLD.condition_note OR NEW.medications IS NOT OLD.medications OR
         NEW.follow_up_instructions IS NOT OLD.follow_up_instructions OR
         NEW.follow_up_date IS NOT OLD.follow_up_date OR
         NEW.discharging_doctor IS NOT OLD.discharging_doctor OR
         NEW.discharge_type IS NOT OLD.discharge_type OR NEW.finalized_at IS NOT OLD.finalized_at)
BEGIN
    INSERT INTO audit_events (actor, action, entity, record_id, reason, before_json, after_json)
    VALUES (
        NULL,
        CASE
            WHEN NEW.status = 'final' AND OLD.status IS NOT 'final' THEN 'discharge'
            ELSE 'update'
        END,
        'discharge_summaries',
        NEW.id,
        NULL,
        json_object('admissionId', OLD.admission_id, 'status', OLD.status,
            'diagnosis', OLD.diagnosis, 'clinicalCourse', OLD.clinical_course,
            'conditionAtDischarge', OLD.condition_at_discharge,
            'conditionNote', OLD.condition_note, 'medications', OLD.medications,
            'followUpInstructions', OLD.follow_up_instructions, 'followUpDate', OLD.follow_up_date,
            'dischargingDoctor', OLD.discharging_doctor, 'dischargeType', OLD.discharge_type,
            'finalizedAt', OLD.finalized_at),
        json_object('admissionId', NEW.admission_id, 'status', NEW.status,
            'diagnosis', NEW.diagnosis, 'clinicalCourse', NEW.clinical_course,
            'conditionAtDischarge', NEW.condition_at_discharge,
            'conditionNote', NEW.condition_note, 'medications', NEW.medications,
            'followUpInstructions', NEW.follow_up_instructions, 'followUpDate', NEW.follow_up_date,
            'dischargingDoctor', NEW.discharging_doctor, 'dischargeType', NEW.discharge_type,
            'finalizedAt', NEW.finalized_at)
    );
END;
