CREATE TABLE patients (
    id TEXT PRIMARY KEY,
    mrn TEXT UNIQUE,
    name TEXT NOT NULL,
    phone TEXT,
    age INTEGER,
    sex TEXT CHECK (sex IN ('M', 'F', 'O')),
    address TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT
);

CREATE INDEX idx_patients_phone ON patients (phone);
CREATE INDEX idx_patients_name ON patients (name COLLATE NOCASE);

CREATE TABLE counters (
    counter_key TEXT PRIMARY KEY,
    next_value INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE op_visits (
    id TEXT PRIMARY KEY,
    visit_number TEXT UNIQUE NOT NULL,
    patient_id TEXT NOT NULL REFERENCES patients (id),
    visit_date TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    doctor_name TEXT,
    department TEXT,
    status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'closed', 'cancelled')),
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_op_visits_patient ON op_visits (patient_id);
CREATE INDEX idx_op_visits_date ON op_visits (visit_date);

CREATE TABLE ip_admissions (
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
    discharge_type TEXT CHECK (discharge_type IN ('routine', 'dama', 'referred', 'death')),
    discharge_summary TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_ip_admissions_patient ON ip_admissions (patient_id);
CREATE INDEX idx_ip_admissions_status ON ip_admissions (status);

CREATE TABLE invoices (
    id TEXT PRIMARY KEY,
    invoice_number TEXT UNIQUE NOT NULL,
    patient_id TEXT REFERENCES patients (id),
    source_type TEXT NOT NULL CHECK (source_type IN ('OP', 'IP', 'PHARMACY')),
    source_id TEXT,
    invoice_date TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    gross_amount REAL NOT NULL DEFAULT 0,
    discount_amount REAL NOT NULL DEFAULT 0,
    tax_amount REAL NOT NULL DEFAULT 0,
    net_amount REAL NOT NULL DEFAULT 0,
    amount_paid REAL NOT NULL DEFAULT 0,
    payment_status TEXT NOT NULL DEFAULT 'pending'
        CHECK (payment_status IN ('pending', 'partial', 'paid', 'void')),
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_invoices_patient ON invoices (patient_id);
CREATE INDEX idx_invoices_source ON invoices (source_type, source_id);

CREATE TABLE invoice_items (
    id TEXT PRIMARY KEY,
    invoice_id TEXT NOT NULL REFERENCES invoices (id),
    description TEXT NOT NULL,
    quantity REAL NOT NULL DEFAULT 1,
    unit_price REAL NOT NULL DEFAULT 0,
    amount REAL NOT NULL DEFAULT 0
);

CREATE INDEX idx_invoice_items_invoice ON invoice_items (invoice_id);

CREATE TABLE invoice_payments (
    id TEXT PRIMARY KEY,
    invoice_id TEXT NOT NULL REFERENCES invoices (id),
    amount REAL NOT NULL,
    payment_mode TEXT NOT NULL DEFAULT 'cash',
    reference_number TEXT,
    paid_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_invoice_payments_invoice ON invoice_payments (invoice_id);

CREATE TABLE pharmacy_dispense_links (
    id TEXT PRIMARY KEY,
    patient_id TEXT NOT NULL REFERENCES patients (id),
    source_type TEXT NOT NULL CHECK (source_type IN ('OP', 'IP')),
    source_id TEXT NOT NULL,
    pharmacy_sale_reference TEXT NOT NULL,
    invoice_id TEXT REFERENCES invoices (id),
    notes TEXT,
    linked_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_pharmacy_links_patient ON pharmacy_dispense_links (patient_id);
CREATE INDEX idx_pharmacy_links_source ON pharmacy_dispense_links (source_type, source_id);

CREATE TABLE backup_runs (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('backup', 'restore')),
    file_path TEXT NOT NULL,
    size_bytes INTEGER,
    status TEXT NOT NULL CHECK (status IN ('success', 'failed')),
    error TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
