CREATE TABLE suppliers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    phone TEXT,
    address TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT
);

CREATE INDEX idx_suppliers_name ON suppliers (name COLLATE NOCASE);

CREATE TABLE products (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    item_type TEXT,
    gst_percent REAL NOT NULL DEFAULT 0,
    hsn_code TEXT,
    units_per_pack INTEGER NOT NULL DEFAULT 1,
    minimum_stock INTEGER NOT NULL DEFAULT 0,
    reorder_quantity INTEGER,
    last_purchase_price REAL,
    last_mrp REAL,
    last_sale_price REAL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT
);

CREATE INDEX idx_products_name ON products (name COLLATE NOCASE);

CREATE TABLE purchases (
    id TEXT PRIMARY KEY,
    grn_number TEXT NOT NULL UNIQUE,
    supplier_id TEXT REFERENCES suppliers (id),
    invoice_number TEXT NOT NULL,
    invoice_date TEXT NOT NULL,
    received_date TEXT,
    notes TEXT,
    total_amount REAL NOT NULL DEFAULT 0,
    discount REAL NOT NULL DEFAULT 0,
    tax_amount REAL NOT NULL DEFAULT 0,
    created_by TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_purchases_invoice_date ON purchases (invoice_date);
CREATE INDEX idx_purchases_supplier ON purchases (supplier_id);

-- Each line is a stock batch; quantities are in units, prices per unit.
CREATE TABLE purchase_items (
    id TEXT PRIMARY KEY,
    purchase_id TEXT NOT NULL REFERENCES purchases (id) ON DELETE CASCADE,
    line_number INTEGER NOT NULL,
    product_id TEXT NOT NULL REFERENCES products (id),
    batch_number TEXT NOT NULL,
    expiry_date TEXT NOT NULL,
    manufacture_date TEXT,
    quantity INTEGER NOT NULL,
    free_quantity INTEGER NOT NULL DEFAULT 0,
    current_quantity INTEGER NOT NULL,
    purchase_price REAL NOT NULL DEFAULT 0,
    mrp REAL NOT NULL DEFAULT 0,
    sale_price REAL,
    gst_percent REAL NOT NULL DEFAULT 0,
    supplier_discount_percentage REAL NOT NULL DEFAULT 0,
    line_total REAL NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX idx_purchase_items_purchase ON purchase_items (purchase_id);
CREATE INDEX idx_purchase_items_product ON purchase_items (product_id);
