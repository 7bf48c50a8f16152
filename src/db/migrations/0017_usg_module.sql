CREATE TABLE usg_test_templates (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT,
    is_builtin INTEGER NOT NULL DEFAULT 0,
    default_price REAL NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT
);

-- An ordered study has no result to enter: the row records what was ordered and billed.
CREATE TABLE usg_orders (
    id TEXT PRIMARY KEY,
    patient_id TEXT NOT NULL REFERENCES patients (id),
    template_id TEXT NOT NULL REFERENCES usg_test_templates (id),
    template_name TEXT NOT NULL,
    doctor_name TEXT,
    print_mrn TEXT,
    invoice_id TEXT REFERENCES invoices (id),
    order_date TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_usg_orders_patient ON usg_orders (patient_id);
CREATE INDEX idx_usg_orders_invoice ON usg_orders (invoice_id);

-- USG orders are billed as invoices of their own source type.
CREATE TABLE invoices_new (
    id TEXT PRIMARY KEY,
    invoice_number TEXT UNIQUE NOT NULL,
    patient_id TEXT REFERENCES patients (id),
    source_type TEXT NOT NULL CHECK (source_type IN ('OP', 'IP', 'PHARMACY', 'LAB', 'XRAY', 'USG')),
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

INSERT INTO usg_test_templates (id, name, category, is_builtin, default_price)
VALUES
    ('usg_tmpl_abdomen', 'USG Whole Abdomen', 'Abdomen', 1, 500),
    ('usg_tmpl_kub', 'USG KUB', 'Abdomen', 1, 450),
    ('usg_tmpl_pelvis', 'USG Pelvis', 'Pelvis', 1, 450),
    ('usg_tmpl_obstetric', 'USG Obstetric (Pregnancy)', 'Obstetric', 1, 600),
    ('usg_tmpl_obstetric_l2', 'USG Obstetric Level II', 'Obstetric', 1, 900),
    ('usg_tmpl_thyroid', 'USG Thyroid', 'Neck', 1, 500),
    ('usg_tmpl_neck', 'USG Neck', 'Neck', 1, 500),
    ('usg_tmpl_breast', 'USG Breast', 'Breast', 1, 600),
    ('usg_tmpl_scrotum', 'USG Scrotum', 'Genitourinary', 1, 500),
    ('usg_tmpl_renal', 'USG Renal (Bilateral)', 'Abdomen', 1, 500);
