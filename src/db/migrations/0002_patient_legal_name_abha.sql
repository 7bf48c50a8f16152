-- Printouts need the legal name apart from the name the patient was first registered under,
-- and every patient needs a phone number; old rows without one get a placeholder.
CREATE TABLE patients_new (
    id TEXT PRIMARY KEY,
    mrn TEXT UNIQUE,
    name TEXT NOT NULL,
    legal_name TEXT NOT NULL,
    phone TEXT NOT NULL,
    abha_id TEXT,
    age INTEGER,
    sex TEXT CHECK (sex IN ('M', 'F', 'O')),
    address TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT
);

INSERT INTO patients_new (id, mrn, name, legal_name, phone, abha_id, age, sex, address, created_at,
                          updated_at)
SELECT id, mrn, name, name,
       CASE WHEN phone IS NULL OR trim(phone) = '' THEN '0000000000' ELSE phone END,
       NULL, age, sex, address, created_at, updated_at
FROM patients;

DROP TABLE patients;
ALTER TABLE patients_new RENAME TO patients;

CREATE INDEX idx_patients_phone ON patients (phone);
CREATE INDEX idx_patients_name ON patients (name COLLATE NOCASE);
CREATE INDEX idx_patients_legal_name ON patients (legal_name COLLATE NOCASE);
