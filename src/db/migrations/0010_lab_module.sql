CREATE TABLE lab_test_templates (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT,
    report_type TEXT NOT NULL CHECK (report_type IN ('panel', 'freetext')),
    is_builtin INTEGER NOT NULL DEFAULT 0,
    default_price REAL NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT
);

CREATE TABLE lab_test_template_fields (
    id TEXT PRIMARY KEY,
    template_id TEXT NOT NULL REFERENCES lab_test_templates (id),
    sort_order INTEGER NOT NULL DEFAULT 0,
    field_name TEXT NOT NULL,
    unit TEXT,
    reference_range TEXT,
    field_type TEXT NOT NULL DEFAULT 'text' CHECK (field_type IN ('numeric', 'text'))
);

CREATE INDEX idx_lab_template_fields_template ON lab_test_template_fields (template_id, sort_order);

-- One row per ordered test: the order and its result move together from ordered to final.
CREATE TABLE lab_reports (
    id TEXT PRIMARY KEY,
    patient_id TEXT NOT NULL REFERENCES patients (id),
    template_id TEXT NOT NULL REFERENCES lab_test_templates (id),
    template_name TEXT NOT NULL,
    report_type TEXT NOT NULL CHECK (report_type IN ('panel', 'freetext')),
    doctor_name TEXT,
    invoice_id TEXT REFERENCES invoices (id),
    status TEXT NOT NULL DEFAULT 'ordered' CHECK (status IN ('ordered', 'in_progress', 'final')),
    notes TEXT,
    collected_at TEXT,
    reported_at TEXT,
    finalized_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT
);

CREATE INDEX idx_lab_reports_patient ON lab_reports (patient_id);
CREATE INDEX idx_lab_reports_status ON lab_reports (status);

CREATE TABLE lab_report_fields (
    id TEXT PRIMARY KEY,
    report_id TEXT NOT NULL REFERENCES lab_reports (id),
    template_field_id TEXT REFERENCES lab_test_template_fields (id),
    sort_order INTEGER NOT NULL DEFAULT 0,
    field_name TEXT NOT NULL,
    unit TEXT,
    reference_range TEXT,
    value TEXT,
    field_type TEXT NOT NULL DEFAULT 'text' CHECK (field_type IN ('numeric', 'text'))
);

CREATE INDEX idx_lab_report_fields_report ON lab_report_fields (report_id, sort_order);

-- Lab orders are billed as invoices of their own source type.
CREATE TABLE invoices_new (
    id TEXT PRIMARY KEY,
    invoice_number TEXT UNIQUE NOT NULL,
    patient_id TEXT REFERENCES patients (id),
    source_type TEXT NOT NULL CHECK (source_type IN ('OP', 'IP', 'PHARMACY', 'LAB')),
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

INSERT INTO lab_test_templates (id, name, category, report_type, is_builtin, default_price)
VALUES
    ('lab_tmpl_cbc', 'CBC', 'Hematology', 'panel', 1, 300),
    ('lab_tmpl_rft', 'RFT', 'Biochemistry', 'panel', 1, 500),
    ('lab_tmpl_lft', 'LFT', 'Biochemistry', 'panel', 1, 500),
    ('lab_tmpl_coag', 'Coagulation Profile', 'Hematology', 'panel', 1, 400),
    ('lab_tmpl_urine_re', 'Urine R/E', 'Clinical Pathology', 'panel', 1, 150),
    ('lab_tmpl_serology', 'Serology', 'Serology', 'panel', 1, 600),
    ('lab_tmpl_urine_cs', 'Urine C&S', 'Microbiology', 'freetext', 1, 350),
    ('lab_tmpl_blood_cs', 'Blood C&S', 'Microbiology', 'freetext', 1, 500),
    ('lab_tmpl_pus_cs', 'Pus C&S', 'Microbiology', 'freetext', 1, 350);

INSERT INTO lab_test_template_fields (id, template_id, sort_order, field_name, unit, reference_range,
                                      field_type)
VALUES
    ('lab_fld_cbc_1', 'lab_tmpl_cbc', 1, 'Hemoglobin', 'g/dL', 'M: 13-17, F: 12-15', 'numeric'),
    ('lab_fld_cbc_2', 'lab_tmpl_cbc', 2, 'Total WBC Count', '/cumm', '4000-11000', 'numeric'),
    ('lab_fld_cbc_3', 'lab_tmpl_cbc', 3, 'RBC Count', 'million/cumm', 'M: 4.5-5.5, F: 4.0-5.0', 'numeric'),
    ('lab_fld_cbc_4', 'lab_tmpl_cbc', 4, 'Platelet Count', '/cumm', '150000-450000', 'numeric'),
    ('lab_fld_cbc_5', 'lab_tmpl_cbc', 5, 'PCV (Hematocrit)', '%', 'M: 40-50, F: 36-46', 'numeric'),
    ('lab_fld_cbc_6', 'lab_tmpl_cbc', 6, 'MCV', 'fL', '83-101', 'numeric'),
    ('lab_fld_cbc_7', 'lab_tmpl_cbc', 7, 'MCH', 'pg', '27-32', 'numeric'),
    ('lab_fld_cbc_8', 'lab_tmpl_cbc', 8, 'MCHC', 'g/dL', '31.5-34.5', 'numeric'),
    ('lab_fld_cbc_9', 'lab_tmpl_cbc', 9, 'Neutrophils', '%', '40-80', 'numeric'),
    ('lab_fld_cbc_10', 'lab_tmpl_cbc', 10, 'Lymphocytes', '%', '20-40', 'numeric'),
    ('lab_fld_cbc_11', 'lab_tmpl_cbc', 11, 'Eosinophils', '%', '1-6', 'numeric'),
    ('lab_fld_cbc_12', 'lab_tmpl_cbc', 12, 'Monocytes', '%', '2-10', 'numeric'),
    ('lab_fld_cbc_13', 'lab_tmpl_cbc', 13, 'Basophils', '%', '0-2', 'numeric'),
    ('lab_fld_cbc_14', 'lab_tmpl_cbc', 14, 'ESR', 'mm/hr', 'M: 0-15, F: 0-20', 'numeric'),
    ('lab_fld_rft_1', 'lab_tmpl_rft', 1, 'Blood Urea', 'mg/dL', '15-40', 'numeric'),
    ('lab_fld_rft_2', 'lab_tmpl_rft', 2, 'Serum Creatinine', 'mg/dL', '0.6-1.2', 'numeric'),
    ('lab_fld_rft_3', 'lab_tmpl_rft', 3, 'Uric Acid', 'mg/dL', '3.5-7.2', 'numeric'),
    ('lab_fld_rft_4', 'lab_tmpl_rft', 4, 'Sodium (Na+)', 'mEq/L', '135-145', 'numeric'),
    ('lab_fld_rft_5', 'lab_tmpl_rft', 5, 'Potassium (K+)', 'mEq/L', '3.5-5.0', 'numeric'),
    ('lab_fld_rft_6', 'lab_tmpl_rft', 6, 'Chloride (Cl-)', 'mEq/L', '98-106', 'numeric'),
    ('lab_fld_lft_1', 'lab_tmpl_lft', 1, 'Total Bilirubin', 'mg/dL', '0.3-1.2', 'numeric'),
    ('lab_fld_lft_2', 'lab_tmpl_lft', 2, 'Direct Bilirubin', 'mg/dL', '0.0-0.3', 'numeric'),
    ('lab_fld_lft_3', 'lab_tmpl_lft', 3, 'Indirect Bilirubin', 'mg/dL', '0.2-0.9', 'numeric'),
    ('lab_fld_lft_4', 'lab_tmpl_lft', 4, 'SGOT (AST)', 'U/L', '5-40', 'numeric'),
    ('lab_fld_lft_5', 'lab_tmpl_lft', 5, 'SGPT (ALT)', 'U/L', '5-40', 'numeric'),
    ('lab_fld_lft_6', 'lab_tmpl_lft', 6, 'Alkaline Phosphatase', 'U/L', '40-130', 'numeric'),
    ('lab_fld_lft_7', 'lab_tmpl_lft', 7, 'Total Protein', 'g/dL', '6.0-8.0', 'numeric'),
    ('lab_fld_lft_8', 'lab_tmpl_lft', 8, 'Albumin', 'g/dL', '3.5-5.0', 'numeric'),
    ('lab_fld_lft_9', 'lab_tmpl_lft', 9, 'Globulin', 'g/dL', '2.0-3.5', 'numeric'),
    ('lab_fld_lft_10', 'lab_tmpl_lft', 10, 'A/G Ratio', NULL, '1.1-2.5', 'numeric'),
    ('lab_fld_coag_1', 'lab_tmpl_coag', 1, 'Prothrombin Time (PT)', 'sec', '11-13.5', 'numeric'),
    ('lab_fld_coag_2', 'lab_tmpl_coag', 2, 'INR', NULL, '0.8-1.1', 'numeric'),
    ('lab_fld_coag_3', 'lab_tmpl_coag', 3, 'APTT', 'sec', '25-35', 'numeric'),
    ('lab_fld_ure_1', 'lab_tmpl_urine_re', 1, 'Colour', NULL, 'Pale Yellow', 'text'),
    ('lab_fld_ure_2', 'lab_tmpl_urine_re', 2, 'Appearance', NULL, 'Clear', 'text'),
    ('lab_fld_ure_3', 'lab_tmpl_urine_re', 3, 'pH', NULL, '4.5-8.0', 'numeric'),
    ('lab_fld_ure_4', 'lab_tmpl_urine_re', 4, 'Specific Gravity', NULL, '1.005-1.030', 'numeric'),
    ('lab_fld_ure_5', 'lab_tmpl_urine_re', 5, 'Protein', NULL, 'Nil', 'text'),
    ('lab_fld_ure_6', 'lab_tmpl_urine_re', 6, 'Glucose', NULL, 'Nil', 'text'),
    ('lab_fld_ure_7', 'lab_tmpl_urine_re', 7, 'Ketones', NULL, 'Nil', 'text'),
    ('lab_fld_ure_8', 'lab_tmpl_urine_re', 8, 'Pus Cells', '/hpf', '0-5', 'numeric'),
    ('lab_fld_ure_9', 'lab_tmpl_urine_re', 9, 'RBC', '/hpf', '0-2', 'numeric'),
    ('lab_fld_ure_10', 'lab_tmpl_urine_re', 10, 'Epithelial Cells', '/hpf', 'Occasional', 'text'),
    ('lab_fld_ure_11', 'lab_tmpl_urine_re', 11, 'Casts', NULL, 'Nil', 'text'),
    ('lab_fld_ure_12', 'lab_tmpl_urine_re', 12, 'Crystals', NULL, 'Nil', 'text'),
    ('lab_fld_sero_1', 'lab_tmpl_serology', 1, 'HIV I & II', NULL, 'Non Reactive', 'text'),
    ('lab_fld_sero_2', 'lab_tmpl_serology', 2, 'HBsAg', NULL, 'Non Reactive', 'text'),
    ('lab_fld_sero_3', 'lab_tmpl_serology', 3, 'HCV', NULL, 'Non Reactive', 'text'),
    ('lab_fld_sero_4', 'lab_tmpl_serology', 4, 'VDRL', NULL, 'Non Reactive', 'text'),
    ('lab_fld_sero_5', 'lab_tmpl_serology', 5, 'Widal - S.Typhi O', 'titre', '<1:80', 'text'),
    ('lab_fld_sero_6', 'lab_tmpl_serology', 6, 'Widal - S.Typhi H', 'titre', '<1:80', 'text'),
    ('lab_fld_sero_7', 'lab_tmpl_serology', 7, 'Dengue NS1 Antigen', NULL, 'Negative', 'text'),
    ('lab_fld_sero_8', 'lab_tmpl_serology', 8, 'Dengue IgM', NULL, 'Negative', 'text'),
    ('lab_fld_sero_9', 'lab_tmpl_serology', 9, 'Dengue IgG', NULL, 'Negative', 'text');
