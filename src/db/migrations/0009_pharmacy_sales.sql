CREATE TABLE sales (
    id TEXT PRIMARY KEY,
    bill_number TEXT NOT NULL UNIQUE,
    patient_id TEXT REFERENCES patients (id),
    patient_name_snapshot TEXT,
    mrn_snapshot TEXT,
    phone_snapshot TEXT,
    doctor_id TEXT REFERENCES doctors (id),
    doctor_name_snapshot TEXT,
    bill_date TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    gross_amount REAL NOT NULL DEFAULT 0,
    discount_amount REAL NOT NULL DEFAULT 0,
    tax_amount REAL NOT NULL DEFAULT 0,
    net_amount REAL NOT NULL DEFAULT 0,
    amount_paid REAL NOT NULL DEFAULT 0,
    payment_status TEXT NOT NULL DEFAULT 'pending'
        CHECK (payment_status IN ('pending', 'partial', 'paid', 'refunded')),
    bill_status TEXT NOT NULL DEFAULT 'completed' CHECK (bill_status IN ('completed', 'cancelled')),
    void_reason TEXT,
    voided_at TEXT,
    created_by TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_sales_bill_date ON sales (bill_date);
CREATE INDEX idx_sales_patient ON sales (patient_id);

CREATE TABLE sale_items (
    id TEXT PRIMARY KEY,
    sale_id TEXT NOT NULL REFERENCES sales (id) ON DELETE CASCADE,
    purchase_item_id TEXT NOT NULL REFERENCES purchase_items (id),
    product_id TEXT NOT NULL REFERENCES products (id),
    product_name_snapshot TEXT NOT NULL,
    batch_number TEXT NOT NULL,
    expiry_date TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    unit_price REAL NOT NULL,
    gst_percent REAL NOT NULL DEFAULT 0,
    tax_amount REAL NOT NULL DEFAULT 0,
    line_total REAL NOT NULL DEFAULT 0
);

CREATE INDEX idx_sale_items_sale ON sale_items (sale_id);
CREATE INDEX idx_sale_items_purchase_item ON sale_items (purchase_item_id);

CREATE TABLE sale_payments (
    id TEXT PRIMARY KEY,
    sale_id TEXT NOT NULL REFERENCES sales (id) ON DELETE CASCADE,
    payment_mode TEXT NOT NULL,
    amount REAL NOT NULL,
    payer_name TEXT,
    reference_number TEXT,
    is_void INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_sale_payments_sale ON sale_payments (sale_id);

CREATE TABLE sale_returns (
    id TEXT PRIMARY KEY,
    return_number TEXT NOT NULL UNIQUE,
    sale_id TEXT NOT NULL REFERENCES sales (id) ON DELETE CASCADE,
    remarks TEXT,
    refund_amount REAL NOT NULL DEFAULT 0,
    refund_mode TEXT,
    refund_reference TEXT,
    created_by TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_sale_returns_sale ON sale_returns (sale_id);

CREATE TABLE sale_return_items (
    id TEXT PRIMARY KEY,
    sale_return_id TEXT NOT NULL REFERENCES sale_returns (id) ON DELETE CASCADE,
    sale_item_id TEXT NOT NULL REFERENCES sale_items (id),
    quantity INTEGER NOT NULL,
    unit_price REAL NOT NULL,
    gst_percent REAL NOT NULL DEFAULT 0,
    line_total REAL NOT NULL DEFAULT 0
);

CREATE INDEX idx_sale_return_items_sale_item ON sale_return_items (sale_item_id);
