-- The free-text composition gives way to normalised keys of the molecule and strength texts,
-- which the database open fills in where they are missing.
ALTER TABLE products DROP COLUMN composition;
ALTER TABLE products ADD COLUMN molecule_key TEXT;
ALTER TABLE products ADD COLUMN strength_key TEXT;

CREATE INDEX idx_products_molecule_strength_key ON products (molecule_key, strength_key);
