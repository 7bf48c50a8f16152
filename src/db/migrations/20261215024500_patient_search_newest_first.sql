-- Patient search lists the newest 250 matches. Sorting every match by creation time made a
-- common name cost as much as the years of patients who bear it, so the search instead walks
-- the full-text index from its highest key down and stops at 250. For that the key follows the
-- patient's creation time: its millisecond since 1970 times 2^20, plus a counter for patients
-- created in the same millisecond. A patient received from the reception host keeps the host's
-- creation time, so it takes its place among the others by that time, not by when it arrived.
DROP TRIGGER trg_patient_search_insert;
DROP TRIGGER trg_patient_search_update;
DROP TRIGGER trg_patient_search_delete;
DROP TABLE patient_search;
DROP TABLE patient_search_keys;

CREATE TABLE patient_search_keys (
    search_key INTEGER PRIMARY KEY,
    patient_id TEXT NOT NULL UNIQUE
);

CREATE VIRTUAL TABLE patient_search USING fts5 (
    name, legal_name, mrn, phone, abha_id,
    tokenize = 'trigram'
);

-- The first key of a creation time's millisecond; a time that cannot be read counts as 1970.
CREATE TRIGGER trg_patient_search_insert
AFTER INSERT ON patients
FOR EACH ROW
BEGIN
    INSERT INTO patient_search_keys (search_key, patient_id)
    SELECT COALESCE(
               (SELECT MAX(search_key) + 1 FROM patient_search_keys
                WHERE search_key >= b.base AND search_key < b.base + 1048576),
               b.base),
           NEW.id
    FROM (SELECT COALESCE(CAST(round((julianday(NEW.created_at) - 2440587.5) * 86400000.0)
                               AS INTEGER), 0) * 1048576 AS base) b;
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

-- A creation time written again (an import correcting it) moves the patient to its new place.
CREATE TRIGGER trg_patient_search_rekey
AFTER UPDATE OF created_at ON patients
FOR EACH ROW
WHEN NEW.created_at IS NOT OLD.created_at
BEGIN
    DELETE FROM patient_search
    WHERE rowid = (SELECT search_key FROM patient_search_keys WHERE patient_id = OLD.id);
    DELETE FROM patient_search_keys WHERE patient_id = OLD.id;
    INSERT INTO patient_search_keys (search_key, patient_id)
    SELECT COALESCE(
               (SELECT MAX(search_key) + 1 FROM patient_search_keys
                WHERE search_key >= b.base AND search_key < b.base + 1048576),
               b.base),
           NEW.id
    FROM (SELECT COALESCE(CAST(round((julianday(NEW.created_at) - 2440587.5) * 86400000.0)
                               AS INTEGER), 0) * 1048576 AS base) b;
    INSERT INTO patient_search (rowid, name, legal_name, mrn, phone, abha_id)
    VALUES (
        (SELECT search_key FROM patient_search_keys WHERE patient_id = NEW.id),
        NEW.name, NEW.legal_name, NEW.mrn, NEW.phone, NEW.abha_id
    );
END;

CREATE TRIGGER trg_patient_search_delete
AFTER DELETE ON patients
FOR EACH ROW
BEGIN
    DELETE FROM patient_search
    WHERE rowid = (SELECT search_key FROM patient_search_keys WHERE patient_id = OLD.id);
    DELETE FROM patient_search_keys WHERE patient_id = OLD.id;
END;

INSERT INTO patient_search_keys (search_key, patient_id)
SELECT base + ROW_NUMBER() OVER (PARTITION BY base ORDER BY created_at, id) - 1, id
FROM (SELECT id, created_at,
             COALESCE(CAST(round((julianday(created_at) - 2440587.5) * 86400000.0) AS INTEGER),
                      0) * 1048576 AS base
      FROM patients);
INSERT INTO patient_search (rowid, name, legal_name, mrn, phone, abha_id)
SELECT k.search_key, p.name, p.legal_name, p.mrn, p.phone, p.abha_id
FROM patient_search_keys k JOIN patients p ON p.id = k.patient_id;
