-- Unfinished OP and IP bills kept to be completed later.
CREATE TABLE billing_drafts (
    id TEXT PRIMARY KEY,
    patient_id TEXT REFERENCES patients (id),
    source_type TEXT NOT NULL CHECK (source_type IN ('OP', 'IP')),
    source_id TEXT,
    items_json TEXT NOT NULL,
    discount_amount REAL NOT NULL DEFAULT 0,
    tax_amount REAL NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_billing_drafts_updated_at ON billing_drafts (updated_at DESC);
