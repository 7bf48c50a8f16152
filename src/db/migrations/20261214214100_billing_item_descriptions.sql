-- The item suggestions of the bill form look for a typed text inside the descriptions of past
-- OP and IP bill lines. A LIKE with a leading wildcard cannot use a B-tree index, and after ten
-- years there are millions of lines but only as many distinct descriptions as the clinic has
-- services. So each distinct description (exact text) keeps here the newest OP or IP line that
-- carries it: the suggestions read this table, never the lines.
--
-- item_key is the description trimmed and lower-cased: the suggestion list shows one entry per
-- key, the newest of the keys' descriptions that match the typed text.
CREATE TABLE billing_item_descriptions (
    description TEXT PRIMARY KEY,
    item_key TEXT NOT NULL,
    unit_price REAL NOT NULL,
    invoice_date TEXT NOT NULL,
    item_id TEXT NOT NULL
) WITHOUT ROWID;

-- Finds the lines of one description again when its newest line goes away or changes.
CREATE INDEX idx_invoice_items_description ON invoice_items (description);

-- Kept in step by triggers, so every writer (billing, data generators, a reset) maintains it
-- without knowing of it. Commands only ever add lines; the other triggers keep the table true
-- for any writer that deletes or changes lines or bills.

-- A new line is kept when it is the newest of its description.
CREATE TRIGGER trg_billing_item_descriptions_line_insert
AFTER INSERT ON invoice_items
FOR EACH ROW
BEGIN
    INSERT INTO billing_item_descriptions (description, item_key, unit_price, invoice_date, item_id)
    SELECT NEW.description, lower(trim(NEW.description)), NEW.unit_price, i.invoice_date, NEW.id
    FROM invoices i
    WHERE i.id = NEW.invoice_id AND i.source_type IN ('OP', 'IP')
    ON CONFLICT (description) DO UPDATE SET
        unit_price = excluded.unit_price,
        invoice_date = excluded.invoice_date,
        item_id = excluded.item_id
    WHERE excluded.invoice_date > billing_item_descriptions.invoice_date
       OR (excluded.invoice_date = billing_item_descriptions.invoice_date
           AND excluded.item_id > billing_item_descriptions.item_id);
END;

-- The newest line of a description is removed: the next newest takes its place.
CREATE TRIGGER trg_billing_item_descriptions_line_delete
AFTER DELETE ON invoice_items
FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM billing_item_descriptions
             WHERE description = OLD.description AND item_id = OLD.id)
BEGIN
    DELETE FROM billing_item_descriptions WHERE description = OLD.description;
    INSERT INTO billing_item_descriptions (description, item_key, unit_price, invoice_date, item_id)
    SELECT ii.description, lower(trim(ii.description)), ii.unit_price, i.invoice_date, ii.id
    FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id
    WHERE ii.description = OLD.description AND i.source_type IN ('OP', 'IP')
    ORDER BY i.invoice_date DESC, ii.id DESC
    LIMIT 1;
END;

-- A line changed: its old description is looked at again when this line was its newest, and
-- the line then counts for its new description like a new one.
CREATE TRIGGER trg_billing_item_descriptions_line_update
AFTER UPDATE OF description, unit_price, invoice_id ON invoice_items
FOR EACH ROW
BEGIN
    DELETE FROM billing_item_descriptions
    WHERE description = OLD.description AND item_id = OLD.id;
    INSERT INTO billing_item_descriptions (description, item_key, unit_price, invoice_date, item_id)
    SELECT ii.description, lower(trim(ii.description)), ii.unit_price, i.invoice_date, ii.id
    FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id
    WHERE ii.description = OLD.description AND i.source_type IN ('OP', 'IP')
      AND NOT EXISTS (SELECT 1 FROM billing_item_descriptions WHERE description = OLD.description)
    ORDER BY i.invoice_date DESC, ii.id DESC
    LIMIT 1;
    INSERT INTO billing_item_descriptions (description, item_key, unit_price, invoice_date, item_id)
    SELECT NEW.description, lower(trim(NEW.description)), NEW.unit_price, i.invoice_date, NEW.id
    FROM invoices i
    WHERE i.id = NEW.invoice_id AND i.source_type IN ('OP', 'IP')
    ON CONFLICT (description) DO UPDATE SET
        unit_price = excluded.unit_price,
        invoice_date = excluded.invoice_date,
        item_id = excluded.item_id
    WHERE excluded.invoice_date > billing_item_descriptions.invoice_date
       OR (excluded.invoice_date = billing_item_descriptions.invoice_date
           AND excluded.item_id >= billing_item_descriptions.item_id);
END;

-- A bill that changes its date or source, or goes away, changes which line of each of its
-- descriptions is the newest; a bill written after its lines (a bulk load without foreign
-- keys) brings them in.
CREATE TRIGGER trg_billing_item_descriptions_invoice_insert
AFTER INSERT ON invoices
FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM invoice_items WHERE invoice_id = NEW.id)
BEGIN
    DELETE FROM billing_item_descriptions
    WHERE description IN (SELECT description FROM invoice_items WHERE invoice_id = NEW.id);
    INSERT INTO billing_item_descriptions (description, item_key, unit_price, invoice_date, item_id)
    SELECT description, lower(trim(description)), unit_price, invoice_date, item_id FROM (
        SELECT ii.description, ii.unit_price, i.invoice_date, ii.id AS item_id,
               ROW_NUMBER() OVER (PARTITION BY ii.description
                                  ORDER BY i.invoice_date DESC, ii.id DESC) AS newest
        FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id
        WHERE ii.description IN (SELECT description FROM invoice_items WHERE invoice_id = NEW.id)
          AND i.source_type IN ('OP', 'IP')
    ) WHERE newest = 1;
END;

CREATE TRIGGER trg_billing_item_descriptions_invoice_update
AFTER UPDATE OF source_type, invoice_date ON invoices
FOR EACH ROW
WHEN OLD.source_type IS NOT NEW.source_type OR OLD.invoice_date IS NOT NEW.invoice_date
BEGIN
    DELETE FROM billing_item_descriptions
    WHERE description IN (SELECT description FROM invoice_items WHERE invoice_id = NEW.id);
    INSERT INTO billing_item_descriptions (description, item_key, unit_price, invoice_date, item_id)
    SELECT description, lower(trim(description)), unit_price, invoice_date, item_id FROM (
        SELECT ii.description, ii.unit_price, i.invoice_date, ii.id AS item_id,
               ROW_NUMBER() OVER (PARTITION BY ii.description
                                  ORDER BY i.invoice_date DESC, ii.id DESC) AS newest
        FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id
        WHERE ii.description IN (SELECT description FROM invoice_items WHERE invoice_id = NEW.id)
          AND i.source_type IN ('OP', 'IP')
    ) WHERE newest = 1;
END;

CREATE TRIGGER trg_billing_item_descriptions_invoice_delete
AFTER DELETE ON invoices
FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM invoice_items ii
             JOIN billing_item_descriptions d ON d.description = ii.description
             WHERE ii.invoice_id = OLD.id AND d.item_id = ii.id)
BEGIN
    DELETE FROM billing_item_descriptions
    WHERE description IN (SELECT description FROM invoice_items WHERE invoice_id = OLD.id);
    INSERT INTO billing_item_descriptions (description, item_key, unit_price, invoice_date, item_id)
    SELECT description, lower(trim(description)), unit_price, invoice_date, item_id FROM (
        SELECT ii.description, ii.unit_price, i.invoice_date, ii.id AS item_id,
               ROW_NUMBER() OVER (PARTITION BY ii.description
                                  ORDER BY i.invoice_date DESC, ii.id DESC) AS newest
        FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id
        WHERE ii.description IN (SELECT description FROM invoice_items WHERE invoice_id = OLD.id)
          AND i.source_type IN ('OP', 'IP')
    ) WHERE newest = 1;
END;

INSERT INTO billing_item_descriptions (description, item_key, unit_price, invoice_date, item_id)
SELECT description, lower(trim(description)), unit_price, invoice_date, item_id FROM (
    SELECT ii.description, ii.unit_price, i.invoice_date, ii.id AS item_id,
           ROW_NUMBER() OVER (PARTITION BY ii.description
                              ORDER BY i.invoice_date DESC, ii.id DESC) AS newest
    FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id
    WHERE i.source_type IN ('OP', 'IP')
) WHERE newest = 1;
