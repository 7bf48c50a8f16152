ALTER TABLE products ADD COLUMN manufacturer_name TEXT;
ALTER TABLE products ADD COLUMN drug_schedule TEXT;
ALTER TABLE products ADD COLUMN is_narcotic INTEGER NOT NULL DEFAULT 0;

CREATE TABLE doctor_specialities (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE doctor_designations (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE medical_councils (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE doctors (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    registration_number TEXT NOT NULL,
    phone TEXT,
    degree TEXT,
    speciality_id TEXT REFERENCES doctor_specialities (id),
    designation_id TEXT REFERENCES doctor_designations (id),
    medical_council_id TEXT REFERENCES medical_councils (id),
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT
);

CREATE INDEX idx_doctors_name ON doctors (name COLLATE NOCASE);
CREATE INDEX idx_doctors_registration ON doctors (registration_number);

-- Orders placed with suppliers by phone or message; type and channel are open vocabularies.
CREATE TABLE supplier_orders (
    id TEXT PRIMARY KEY,
    supplier_id TEXT REFERENCES suppliers (id),
    supplier_name TEXT,
    supplier_contact_number TEXT,
    order_type TEXT NOT NULL,
    communication_mode TEXT NOT NULL,
    informed_by_user_id TEXT NOT NULL,
    informed_by_name TEXT NOT NULL,
    supplier_contact_person TEXT,
    contacted_at TEXT NOT NULL,
    estimated_delivery_date TEXT,
    is_received INTEGER NOT NULL DEFAULT 0,
    received_at TEXT,
    is_special_item INTEGER NOT NULL DEFAULT 0,
    patient_name TEXT,
    patient_phone TEXT,
    patient_id TEXT REFERENCES patients (id),
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_supplier_orders_supplier ON supplier_orders (supplier_id);
CREATE INDEX idx_supplier_orders_contacted ON supplier_orders (contacted_at);
