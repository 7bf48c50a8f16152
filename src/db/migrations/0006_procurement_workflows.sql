CREATE TABLE purchase_payments (
    id TEXT PRIMARY KEY,
    purchase_id TEXT NOT NULL REFERENCES purchases (id) ON DELETE CASCADE,
    payment_mode_id TEXT NOT NULL,
    payment_mode_name TEXT NOT NULL,
    amount REAL NOT NULL,
    reference_number TEXT,
    payment_date TEXT NOT NULL,
    notes TEXT,
    created_by TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_purchase_payments_purchase ON purchase_payments (purchase_id);

CREATE TABLE purchase_returns (
    id TEXT PRIMARY KEY,
    return_number TEXT NOT NULL UNIQUE,
    purchase_id TEXT NOT NULL REFERENCES purchases (id) ON DELETE CASCADE,
    remarks TEXT,
    total_value REAL NOT NULL DEFAULT 0,
    created_by TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE purchase_return_items (
    id TEXT PRIMARY KEY,
    purchase_return_id TEXT NOT NULL REFERENCES purchase_returns (id) ON DELETE CASCADE,
    purchase_item_id TEXT NOT NULL REFERENCES purchase_items (id),
    quantity INTEGER NOT NULL,
    unit_cost REAL NOT NULL,
    gst_percent REAL NOT NULL DEFAULT 0,
    line_total REAL NOT NULL DEFAULT 0
);

CREATE INDEX idx_purchase_return_items_item ON purchase_return_items (purchase_item_id);

CREATE TABLE supplier_credits (
    id TEXT PRIMARY KEY,
    supplier_id TEXT NOT NULL REFERENCES suppliers (id),
    source_type TEXT NOT NULL CHECK (source_type IN ('purchase_return', 'manual')),
    return_number TEXT,
    original_amount REAL NOT NULL,
    remaining_amount REAL NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('open', 'partially_used', 'used', 'refunded')),
    expires_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_supplier_credits_supplier ON supplier_credits (supplier_id);

CREATE TABLE supplier_credit_applications (
    id TEXT PRIMARY KEY,
    credit_id TEXT NOT NULL REFERENCES supplier_credits (id),
    purchase_id TEXT NOT NULL REFERENCES purchases (id),
    amount REAL NOT NULL,
    settled_by TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_supplier_credit_apps_credit ON supplier_credit_applications (credit_id);
CREATE INDEX idx_supplier_credit_apps_purchase ON supplier_credit_applications (purchase_id);

CREATE TABLE supplier_credit_refunds (
    id TEXT PRIMARY KEY,
    credit_id TEXT NOT NULL REFERENCES supplier_credits (id),
    amount REAL NOT NULL,
    notes TEXT,
    settled_by TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_supplier_credit_refunds_credit ON supplier_credit_refunds (credit_id);

CREATE TABLE storage_locations (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    rack TEXT,
    shelf TEXT,
    bin TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_storage_locations_name ON storage_locations (name COLLATE NOCASE);

ALTER TABLE purchase_items ADD COLUMN storage_location_id TEXT REFERENCES storage_locations (id);
