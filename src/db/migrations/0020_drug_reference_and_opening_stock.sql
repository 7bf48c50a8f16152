-- The drug-reference list is loaded once into the empty table at start-up and only read after.
-- A product with several molecules has one row per molecule.
CREATE TABLE drug_reference_products (
    reference_id TEXT PRIMARY KEY,
    product_name TEXT NOT NULL,
    manufacturer_name TEXT,
    units_per_pack INTEGER,
    drug_schedule TEXT,
    gst_percent REAL,
    hsn_code TEXT,
    minimum_stock INTEGER,
    reorder_quantity INTEGER,
    classification_name TEXT,
    subclassification_name TEXT,
    molecule_name TEXT,
    composition_strength TEXT,
    product_item_type_id INTEGER
);

CREATE INDEX idx_drug_reference_name_manufacturer
    ON drug_reference_products (product_name COLLATE NOCASE, manufacturer_name COLLATE NOCASE);

CREATE TABLE opening_stock_imports (
    id TEXT PRIMARY KEY,
    source_file_name TEXT,
    imported_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    imported_rows INTEGER NOT NULL DEFAULT 0,
    skipped_rows INTEGER NOT NULL DEFAULT 0
);

ALTER TABLE products ADD COLUMN reference_product_id TEXT
    REFERENCES drug_reference_products (reference_id);
ALTER TABLE products ADD COLUMN classification_name TEXT;
ALTER TABLE products ADD COLUMN molecule_name TEXT;
ALTER TABLE products ADD COLUMN composition_strength TEXT;

CREATE INDEX idx_products_reference_product ON products (reference_product_id);

-- An opening-stock import is backed by one receipt that the purchasing screens hide.
ALTER TABLE purchases ADD COLUMN is_opening_stock INTEGER NOT NULL DEFAULT 0;
ALTER TABLE purchases ADD COLUMN opening_stock_import_id TEXT REFERENCES opening_stock_imports (id);

CREATE INDEX idx_purchases_opening_stock ON purchases (is_opening_stock);
