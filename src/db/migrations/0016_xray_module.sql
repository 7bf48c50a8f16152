CREATE TABLE xray_test_templates (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT,
    is_builtin INTEGER NOT NULL DEFAULT 0,
    default_price REAL NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT
);

-- An ordered study has no result to enter: the row records what was ordered and billed.
CREATE TABLE xray_orders (
    id TEXT PRIMARY KEY,
    patient_id TEXT NOT NULL REFERENCES patients (id),
    template_id TEXT NOT NULL REFERENCES xray_test_templates (id),
    template_name TEXT NOT NULL,
    doctor_name TEXT,
    print_mrn TEXT,
    invoice_id TEXT REFERENCES invoices (id),
    order_date TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_xray_orders_patient ON xray_orders (patient_id);
CREATE INDEX idx_xray_orders_invoice ON xray_orders (invoice_id);

-- X-ray orders are billed as invoices of their own source type.
CREATE TABLE invoices_new (
    id TEXT PRIMARY KEY,
    invoice_number TEXT UNIQUE NOT NULL,
    patient_id TEXT REFERENCES patients (id),
    source_type TEXT NOT NULL CHECK (source_type IN ('OP', 'IP', 'PHARMACY', 'LAB', 'XRAY')),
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

INSERT INTO invoices_new (id, invoice_number, patient_id, source_type, source_id, invoice_date,
                          gross_amount, discount_amount, tax_amount, net_amount, amount_paid,
                          payment_status, created_at)
SELECT id, invoice_number, patient_id, source_type, source_id, invoice_date, gross_amount,
       discount_amount, tax_amount, net_amount, amount_paid, payment_status, created_at
FROM invoices;

DROP TABLE invoices;
ALTER TABLE invoices_new RENAME TO invoices;

CREATE INDEX idx_invoices_patient ON invoices (patient_id);
CREATE INDEX idx_invoices_source ON invoices (source_type, source_id);

INSERT INTO xray_test_templates (id, name, category, is_builtin, default_price)
VALUES
    ('xray_tmpl_chest_pa', 'Chest PA View', 'Chest', 1, 300),
    ('xray_tmpl_chest_lat', 'Chest Lateral View', 'Chest', 1, 300),
    ('xray_tmpl_abdomen', 'Abdomen Erect', 'Abdomen', 1, 350),
    ('xray_tmpl_kub', 'KUB', 'Abdomen', 1, 350),
    ('xray_tmpl_cspine', 'Cervical Spine', 'Spine', 1, 400),
    ('xray_tmpl_lspine', 'Lumbosacral Spine', 'Spine', 1, 400),
    ('xray_tmpl_skull', 'Skull AP/Lateral', 'Skull', 1, 400),
    ('xray_tmpl_pelvis', 'Pelvis AP', 'Pelvis', 1, 400),
    ('xray_tmpl_shoulder', 'Shoulder', 'Extremities', 1, 300),
    ('xray_tmpl_elbow', 'Elbow', 'Extremities', 1, 250),
    ('xray_tmpl_wrist', 'Wrist', 'Extremities', 1, 250),
    ('xray_tmpl_hand', 'Hand', 'Extremities', 1, 250),
    ('xray_tmpl_knee', 'Knee', 'Extremities', 1, 300),
    ('xray_tmpl_ankle', 'Ankle', 'Extremities', 1, 250),
    ('xray_tmpl_foot', 'Foot', 'Extremities', 1, 250);
