-- The inventory list shows each product's live (not archived) batches, emptied ones included, and
-- where they are kept. Counted from the batches at each opening, that read every batch the years
-- had received: ten years of a busy pharmacy are two hundred thousand. These counts are now kept
-- per product and storage location as batches are written, by triggers, so that every writer
-- keeps them without knowing of them, and the list reads a few rows per product.

-- Per product and storage location ('' for batches kept nowhere in particular): how many of its
-- live batches are there. A place left with none leaves the table.
CREATE TABLE product_live_batches (
    product_id TEXT NOT NULL,
    storage_location_id TEXT NOT NULL,
    batch_count INTEGER NOT NULL,
    PRIMARY KEY (product_id, storage_location_id)
) WITHOUT ROWID;

INSERT INTO product_live_batches (product_id, storage_location_id, batch_count)
SELECT product_id, COALESCE(storage_location_id, ''), COUNT(*)
FROM purchase_items
WHERE archived_at IS NULL
GROUP BY product_id, COALESCE(storage_location_id, '');

CREATE TRIGGER product_live_batches_insert
AFTER INSERT ON purchase_items
FOR EACH ROW
WHEN NEW.archived_at IS NULL
BEGIN
    INSERT INTO product_live_batches (product_id, storage_location_id, batch_count)
    VALUES (NEW.product_id, COALESCE(NEW.storage_location_id, ''), 1)
    ON CONFLICT (product_id, storage_location_id) DO UPDATE SET batch_count = batch_count + 1;
END;

CREATE TRIGGER product_live_batches_delete
AFTER DELETE ON purchase_items
FOR EACH ROW
WHEN OLD.archived_at IS NULL
BEGIN
    UPDATE product_live_batches SET batch_count = batch_count - 1
    WHERE product_id = OLD.product_id
        AND storage_location_id = COALESCE(OLD.storage_location_id, '');
    DELETE FROM product_live_batches
    WHERE product_id = OLD.product_id
        AND storage_location_id = COALESCE(OLD.storage_location_id, '') AND batch_count <= 0;
END;

-- A batch archived, moved to another place, or given another product: out of where it was
-- counted, into where it now belongs.
CREATE TRIGGER product_live_batches_update
AFTER UPDATE OF product_id, storage_location_id, archived_at ON purchase_items
FOR EACH ROW
WHEN (OLD.archived_at IS NULL) <> (NEW.archived_at IS NULL)
    OR (NEW.archived_at IS NULL AND (NEW.product_id IS NOT OLD.product_id
        OR NEW.storage_location_id IS NOT OLD.storage_location_id))
BEGIN
    UPDATE product_live_batches SET batch_count = batch_count - 1
    WHERE OLD.archived_at IS NULL AND product_id = OLD.product_id
        AND storage_location_id = COALESCE(OLD.storage_location_id, '');
    DELETE FROM product_live_batches
    WHERE OLD.archived_at IS NULL AND product_id = OLD.product_id
        AND storage_location_id = COALESCE(OLD.storage_location_id, '') AND batch_count <= 0;
    INSERT INTO product_live_batches (product_id, storage_location_id, batch_count)
    SELECT NEW.product_id, COALESCE(NEW.storage_location_id, ''), 1
    WHERE NEW.archived_at IS NULL
    ON CONFLICT (product_id, storage_location_id) DO UPDATE SET batch_count = batch_count + 1;
END;
