-- Reception lists and searches that must stay fast after years of patients and stays.

-- The newest admissions of all patients (no status or patient filter).
CREATE INDEX idx_ip_admissions_admitted_at ON ip_admissions (admitted_at DESC);

-- The most recently used free-typed doctor names.
CREATE INDEX idx_pharmacy_local_doctor_names_last_used
    ON pharmacy_local_doctor_names (last_used_at DESC);

-- Substring search of patients by name, legal name, MRN, phone and health id. A LIKE with a
-- leading wildcard cannot use a B-tree index, so a trigram full-text index finds the
-- candidates; the search still applies its LIKE test to them.
--
-- The full-text rows are keyed by a stable integer of their own: a patient's rowid may change
-- when the file is vacuumed (patients has a text key), so it cannot be the link.
CREATE TABLE patient_search_keys (
    search_key INTEGER PRIMARY KEY,
    patient_id TEXT NOT NULL UNIQUE
);

CREATE VIRTUAL TABLE patient_search USING fts5 (
    name, legal_name, mrn, phone, abha_id,
    tokenize = 'trigram'
);

-- Kept in step by triggers, so every writer (registration, import, installation sync, data
-- generators) maintains it without knowing of it. Not audit triggers: they also run while
-- audit capture is suppressed.
CREATE TRIGGER trg_patient_search_insert
AFTER INSERT ON patients
FOR EACH ROW
BEGIN
    INSERT INTO patient_search_keys (patient_id) VALUES (NEW.id);
    INSERT INTO patient_search (rowid, name, legal_name, mrn, phone, abha_id)
    VALUES (
        (SELECT search_key FROM patient_search_keys WHERE patient_id = NEW.id),
        NEW.name, NEW.legal_name, NEW.mrn, NEW.phone, NEW.abha_id
    );
END;

CREATE TRIGGER trg_patient_search_update
AFTER UPDATE OF name, legal_name, mrn, phone, abha_id ON patients
FOR EACH ROW
BEGIN
    UPDATE patient_search
    SET name = NEW.name, legal_name = NEW.legal_name, mrn = NEW.mrn, phone = NEW.phone,
        abha_id = NEW.abha_id
    WHERE rowid = (SELECT search_key FROM patient_search_keys WHERE patient_id = NEW.id);
END;

CREATE TRIGGER trg_patient_search_delete
AFTER DELETE ON patients
FOR EACH ROW
BEGIN
    DELETE FROM patient_search
    WHERE rowid = (SELECT search_key FROM patient_search_keys WHERE patient_id = OLD.id);
    DELETE FROM patient_search_keys WHERE patient_id = OLD.id;
END;

INSERT INTO patient_search_keys (patient_id) SELECT id FROM patients ORDER BY created_at, id;
INSERT INTO patient_search (rowid, name, legal_name, mrn, phone, abha_id)
SELECT k.search_key, p.name, p.legal_name, p.mrn, p.phone, p.abha_id
FROM patient_search_keys k JOIN patients p ON p.id = k.patient_id;
