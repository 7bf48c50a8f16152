-- Product search at the size of a real catalogue (tens of thousands of products).

-- Substring search over the catalogue's texts. A LIKE with a leading wildcard cannot use a
-- B-tree index, so a trigram full-text index finds the candidates; the searches still apply
-- their LIKE test to them. Archived products stay indexed; the searches filter them out.
--
-- The full-text rows are keyed by a stable integer of their own: a product's rowid may change
-- when the file is vacuumed (products has a text key), so it cannot be the link.
CREATE TABLE product_search_keys (
    search_key INTEGER PRIMARY KEY,
    product_id TEXT NOT NULL UNIQUE
);

CREATE VIRTUAL TABLE product_search USING fts5 (
    name, molecule_name, composition_strength, manufacturer_name, item_type,
    tokenize = 'trigram'
);

-- Kept in step by triggers, so every writer (catalogue, opening stock, goods receipts, legacy
-- import, data generators) maintains it without knowing of it.
CREATE TRIGGER trg_product_search_insert
AFTER INSERT ON products
FOR EACH ROW
BEGIN
    INSERT INTO product_search_keys (product_id) VALUES (NEW.id);
    INSERT INTO product_search (rowid, name, molecule_name, composition_strength,
                                manufacturer_name, item_type)
    VALUES (
        (SELECT search_key FROM product_search_keys WHERE product_id = NEW.id),
        NEW.name, NEW.molecule_name, NEW.composition_strength, NEW.manufacturer_name,
        NEW.item_type
    );
END;

CREATE TRIGGER trg_product_search_update
AFTER UPDATE OF name, molecule_name, composition_strength, manufacturer_name, item_type
ON products
FOR EACH ROW
BEGIN
    UPDATE product_search
    SET name = NEW.name, molecule_name = NEW.molecule_name,
        composition_strength = NEW.composition_strength,
        manufacturer_name = NEW.manufacturer_name, item_type = NEW.item_type
    WHERE rowid = (SELECT search_key FROM product_search_keys WHERE product_id = NEW.id);
END;

CREATE TRIGGER trg_product_search_delete
AFTER DELETE ON products
FOR EACH ROW
BEGIN
    DELETE FROM product_search
    WHERE rowid = (SELECT search_key FROM product_search_keys WHERE product_id = OLD.id);
    DELETE FROM product_search_keys WHERE product_id = OLD.id;
END;

INSERT INTO product_search_keys (product_id) SELECT id FROM products ORDER BY created_at, id;
INSERT INTO product_search (rowid, name, molecule_name, composition_strength, manufacturer_name,
                            item_type)
SELECT k.search_key, p.name, p.molecule_name, p.composition_strength, p.manufacturer_name,
       p.item_type
FROM product_search_keys k JOIN products p ON p.id = k.product_id;

-- A product's stock summed from the index alone.
CREATE INDEX idx_purchase_items_product_stock
    ON purchase_items (product_id, archived_at, current_quantity);

-- Name comparisons that trim and lower-case both sides: the duplicate-name check of the
-- catalogue and the product and drug-reference matching of the opening-stock import.
CREATE INDEX idx_products_trimmed_name ON products (lower(trim(name)));
CREATE INDEX idx_drug_reference_trimmed_name
    ON drug_reference_products (lower(trim(product_name)));

-- The open supplier orders, latest contact first, without reading the received ones.
CREATE INDEX idx_supplier_orders_open
    ON supplier_orders (is_received, contacted_at, created_at);
