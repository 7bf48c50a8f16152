-- A patient's full-text key is its creation time's millisecond since 1970 times 2^20, plus a
-- counter. That only fits a 64-bit integer for times between 1692 and 2248; a time outside (a
-- reception computer with a wrong clock, a typing slip in an imported date) made the key a
-- real number, which the key column refuses, so the patient could not be stored at all, and one
-- such row received from the reception host stopped every client's pull.
--
-- The millisecond is now held to the range the key can carry: a time before it counts as its
-- first millisecond, a time after it as its last, so such patients list as the oldest or the
-- newest. Every time inside the range keeps the key it had, so nothing already stored moves;
-- a text that is no time still counts as 1970.
DROP TRIGGER trg_patient_search_insert;
DROP TRIGGER trg_patient_search_rekey;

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
    FROM (SELECT MIN(MAX(COALESCE(CAST(round((julianday(NEW.created_at) - 2440587.5)
                                              * 86400000.0) AS INTEGER), 0),
                         -8796093022206),
                     8796093022206) * 1048576 AS base) b;
    INSERT INTO patient_search (rowid, name, legal_name, mrn, phone, abha_id)
    VALUES (
        (SELECT search_key FROM patient_search_keys WHERE patient_id = NEW.id),
        NEW.name, NEW.legal_name, NEW.mrn, NEW.phone, NEW.abha_id
    );
END;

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
    FROM (SELECT MIN(MAX(COALESCE(CAST(round((julianday(NEW.created_at) - 2440587.5)
                                              * 86400000.0) AS INTEGER), 0),
                         -8796093022206),
                     8796093022206) * 1048576 AS base) b;
    INSERT INTO patient_search (rowid, name, legal_name, mrn, phone, abha_id)
    VALUES (
        (SELECT search_key FROM patient_search_keys WHERE patient_id = NEW.id),
        NEW.name, NEW.legal_name, NEW.mrn, NEW.phone, NEW.abha_id
    );
END;
