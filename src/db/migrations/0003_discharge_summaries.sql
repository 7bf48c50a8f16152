-- Discharge details move out of the admission into a summary of their own.
CREATE TABLE ip_admissions_new (
    id TEXT PRIMARY KEY,
    admission_number TEXT UNIQUE NOT NULL,
    patient_id TEXT NOT NULL REFERENCES patients (id),
    admitted_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ward TEXT,
    bed_number TEXT,
    admitting_doctor TEXT,
    reason TEXT,
    status TEXT NOT NULL DEFAULT 'admitted' CHECK (status IN ('admitted', 'discharged')),
    discharged_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

INSERT INTO ip_admissions_new (id, admission_number, patient_id, admitted_at, ward, bed_number,
                               admitting_doctor, reason, status, discharged_at, created_at)
SELECT id, admission_number, patient_id, admitted_at, ward, bed_number, admitting_doctor, reason,
       status, discharged_at, created_at
FROM ip_admissions;

DROP TABLE ip_admissions;
ALTER TABLE ip_admissions_new RENAME TO ip_admissions;

CREATE INDEX idx_ip_admissions_patient ON ip_admissions (patient_id);
CREATE INDEX idx_ip_admissions_status ON ip_admissions (status);

CREATE TABLE discharge_summaries (
    id TEXT PRIMARY KEY,
    admission_id TEXT NOT NULL UNIQUE REFERENCES ip_admissions (id),
    status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'final')),
    diagnosis TEXT,
    clinical_course TEXT,
    condition_at_discharge TEXT
        CHECK (condition_at_discharge IN ('stable', 'improved', 'unchanged', 'referred')),
    condition_note TEXT,
    medications TEXT,
    follow_up_instructions TEXT,
    follow_up_date TEXT,
    discharging_doctor TEXT,
    discharge_type TEXT CHECK (discharge_type IN ('routine', 'dama', 'referred', 'death')),
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT,
    finalized_at TEXT
);

CREATE INDEX idx_discharge_summaries_admission ON discharge_summaries (admission_id);
