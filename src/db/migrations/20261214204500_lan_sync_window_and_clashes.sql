-- Installation sync: the host reads changed registered patients and doctors in change-time
-- order; a client keeps the pulled rows that clash with its own records until they apply.

-- The host's change window: COALESCE(updated_at, created_at) after the client's cursor, oldest
-- change first, registered patients only.
CREATE INDEX idx_patients_sync_change
    ON patients (COALESCE(updated_at, created_at), id) WHERE record_type = 'registered';
CREATE INDEX idx_doctors_sync_change ON doctors (COALESCE(updated_at, created_at), id);

-- Rows pulled from the host that could not be applied because a record of this computer holds
-- the same MRN or lookup name (or a doctor names a lookup entry missing here). They are tried
-- again at every pull until they apply, and listed in the sync status until then.
CREATE TABLE lan_sync_clashes (
    entity_name TEXT NOT NULL CHECK (entity_name IN ('patients', 'doctors', 'doctor_specialities',
                                                     'doctor_designations', 'medical_councils')),
    record_id TEXT NOT NULL,
    label TEXT NOT NULL,
    reason TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    detected_at TEXT NOT NULL,
    PRIMARY KEY (entity_name, record_id)
);
