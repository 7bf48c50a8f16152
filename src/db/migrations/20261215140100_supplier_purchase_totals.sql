-- The supplier directory shows each supplier's purchase count, last invoice date, business value
-- and what is still owed. Added up from every GRN on each opening, it cost as much as the years
-- of purchases; these figures are now kept as the GRNs, payments and credits are written, by
-- triggers, so that every writer keeps them without knowing of them.
--
-- Money is kept in whole millionths of a rupee, each GRN rounded as the directory always
-- rounded it: CAST(ROUND(x * 1000000) AS INTEGER).

-- Per supplier: its GRNs (voided and opening-stock ones included), their total, and the latest
-- invoice date among them.
CREATE TABLE supplier_purchase_totals (
    supplier_id TEXT PRIMARY KEY,
    purchase_count INTEGER NOT NULL,
    total_micros INTEGER NOT NULL,
    last_purchase_date TEXT
);

-- What is still owed on each live GRN (not voided, not opening stock) of a supplier, while
-- anything is: the total less its payments and applied credit, once these plus the pharmacy's
-- tolerance (0.009) fall short of the total. A GRN settled leaves the table, so it holds the
-- open GRNs only, however long the history.
CREATE TABLE supplier_purchase_dues (
    purchase_id TEXT PRIMARY KEY,
    supplier_id TEXT NOT NULL,
    due_micros INTEGER NOT NULL
);
CREATE INDEX idx_supplier_purchase_dues_supplier ON supplier_purchase_dues (supplier_id);

-- What is owed on each live GRN that is not settled yet, worked out from the GRN, its payments
-- and its applied credit: the one rule the triggers below and the first fill apply.
CREATE VIEW supplier_purchase_open_dues AS
SELECT id AS purchase_id, supplier_id, total - paid AS due_micros FROM (
    SELECT x.id, x.supplier_id, CAST(ROUND((x.total_amount) * 1000000) AS INTEGER) AS total,
           COALESCE((SELECT SUM(CAST(ROUND((pp.amount) * 1000000) AS INTEGER))
                     FROM purchase_payments pp WHERE pp.purchase_id = x.id), 0)
           + COALESCE((SELECT SUM(CAST(ROUND((ca.amount) * 1000000) AS INTEGER))
                       FROM supplier_credit_applications ca WHERE ca.purchase_id = x.id), 0)
           AS paid
    FROM purchases x WHERE x.supplier_id IS NOT NULL AND x.is_void = 0
        AND x.is_opening_stock = 0)
WHERE paid + 9000 < total;

-- A supplier's open orders counted without reading the received ones.
CREATE INDEX idx_supplier_orders_supplier_open ON supplier_orders (supplier_id)
    WHERE is_received = 0;

CREATE TRIGGER supplier_totals_purchase_insert
AFTER INSERT ON purchases
FOR EACH ROW
WHEN NEW.supplier_id IS NOT NULL
BEGIN
    INSERT INTO supplier_purchase_totals (supplier_id, purchase_count, total_micros,
                                          last_purchase_date)
    VALUES (NEW.supplier_id, 1, CAST(ROUND((NEW.total_amount) * 1000000) AS INTEGER),
            NEW.invoice_date)
    ON CONFLICT (supplier_id) DO UPDATE SET
        purchase_count = purchase_count + 1,
        total_micros = total_micros + excluded.total_micros,
        last_purchase_date = CASE
            WHEN last_purchase_date IS NULL THEN excluded.last_purchase_date
            WHEN excluded.last_purchase_date IS NULL THEN last_purchase_date
            WHEN excluded.last_purchase_date > last_purchase_date
                THEN excluded.last_purchase_date
            ELSE last_purchase_date END;
END;

CREATE TRIGGER supplier_totals_purchase_delete
AFTER DELETE ON purchases
FOR EACH ROW
WHEN OLD.supplier_id IS NOT NULL
BEGIN
    UPDATE supplier_purchase_totals SET
        purchase_count = purchase_count - 1,
        total_micros = total_micros - CAST(ROUND((OLD.total_amount) * 1000000) AS INTEGER),
        last_purchase_date = (SELECT MAX(invoice_date) FROM purchases
                              WHERE supplier_id = OLD.supplier_id)
    WHERE supplier_id = OLD.supplier_id;
    DELETE FROM supplier_purchase_totals
    WHERE supplier_id = OLD.supplier_id AND purchase_count = 0;
END;

CREATE TRIGGER supplier_totals_purchase_update
AFTER UPDATE OF supplier_id, total_amount, invoice_date ON purchases
FOR EACH ROW
BEGIN
    UPDATE supplier_purchase_totals SET
        purchase_count = purchase_count - 1,
        total_micros = total_micros - CAST(ROUND((OLD.total_amount) * 1000000) AS INTEGER)
    WHERE supplier_id = OLD.supplier_id;
    INSERT INTO supplier_purchase_totals (supplier_id, purchase_count, total_micros)
    SELECT NEW.supplier_id, 1, CAST(ROUND((NEW.total_amount) * 1000000) AS INTEGER)
    WHERE NEW.supplier_id IS NOT NULL
    ON CONFLICT (supplier_id) DO UPDATE SET
        purchase_count = purchase_count + 1,
        total_micros = total_micros + excluded.total_micros;
    UPDATE supplier_purchase_totals SET
        last_purchase_date = (SELECT MAX(p.invoice_date) FROM purchases p
                              WHERE p.supplier_id = supplier_purchase_totals.supplier_id)
    WHERE supplier_id IN (OLD.supplier_id, NEW.supplier_id);
    DELETE FROM supplier_purchase_totals
    WHERE supplier_id = OLD.supplier_id AND purchase_count = 0;
END;

-- The dues of one GRN, worked out again whenever its total, state, payments or applied credit
-- change (each statement below names the GRN it works out).
CREATE TRIGGER supplier_dues_purchase_insert
AFTER INSERT ON purchases
FOR EACH ROW
WHEN NEW.supplier_id IS NOT NULL AND NEW.is_void = 0 AND NEW.is_opening_stock = 0
BEGIN
    INSERT INTO supplier_purchase_dues (purchase_id, supplier_id, due_micros)
    SELECT purchase_id, supplier_id, due_micros FROM supplier_purchase_open_dues
    WHERE purchase_id = NEW.id;
END;

CREATE TRIGGER supplier_dues_purchase_update
AFTER UPDATE OF id, supplier_id, total_amount, is_void, is_opening_stock ON purchases
FOR EACH ROW
BEGIN
    DELETE FROM supplier_purchase_dues WHERE purchase_id IN (OLD.id, NEW.id);
    INSERT INTO supplier_purchase_dues (purchase_id, supplier_id, due_micros)
    SELECT purchase_id, supplier_id, due_micros FROM supplier_purchase_open_dues
    WHERE purchase_id = NEW.id;
END;

CREATE TRIGGER supplier_dues_purchase_delete
AFTER DELETE ON purchases
FOR EACH ROW
BEGIN
    DELETE FROM supplier_purchase_dues WHERE purchase_id = OLD.id;
END;

-- A payment or an applied credit written, changed or removed: its GRN (and the GRN it belonged
-- to before, when it moved) is worked out again.
CREATE TRIGGER supplier_dues_payment_insert
AFTER INSERT ON purchase_payments
FOR EACH ROW
BEGIN
    DELETE FROM supplier_purchase_dues WHERE purchase_id = NEW.purchase_id;
    INSERT INTO supplier_purchase_dues (purchase_id, supplier_id, due_micros)
    SELECT purchase_id, supplier_id, due_micros FROM supplier_purchase_open_dues
    WHERE purchase_id = NEW.purchase_id;
END;

CREATE TRIGGER supplier_dues_payment_delete
AFTER DELETE ON purchase_payments
FOR EACH ROW
BEGIN
    DELETE FROM supplier_purchase_dues WHERE purchase_id = OLD.purchase_id;
    INSERT INTO supplier_purchase_dues (purchase_id, supplier_id, due_micros)
    SELECT purchase_id, supplier_id, due_micros FROM supplier_purchase_open_dues
    WHERE purchase_id = OLD.purchase_id;
END;

CREATE TRIGGER supplier_dues_payment_update
AFTER UPDATE OF purchase_id, amount ON purchase_payments
FOR EACH ROW
BEGIN
    DELETE FROM supplier_purchase_dues WHERE purchase_id IN (OLD.purchase_id, NEW.purchase_id);
    INSERT INTO supplier_purchase_dues (purchase_id, supplier_id, due_micros)
    SELECT purchase_id, supplier_id, due_micros FROM supplier_purchase_open_dues
    WHERE purchase_id IN (OLD.purchase_id, NEW.purchase_id);
END;

CREATE TRIGGER supplier_dues_credit_insert
AFTER INSERT ON supplier_credit_applications
FOR EACH ROW
BEGIN
    DELETE FROM supplier_purchase_dues WHERE purchase_id = NEW.purchase_id;
    INSERT INTO supplier_purchase_dues (purchase_id, supplier_id, due_micros)
    SELECT purchase_id, supplier_id, due_micros FROM supplier_purchase_open_dues
    WHERE purchase_id = NEW.purchase_id;
END;

CREATE TRIGGER supplier_dues_credit_delete
AFTER DELETE ON supplier_credit_applications
FOR EACH ROW
BEGIN
    DELETE FROM supplier_purchase_dues WHERE purchase_id = OLD.purchase_id;
    INSERT INTO supplier_purchase_dues (purchase_id, supplier_id, due_micros)
    SELECT purchase_id, supplier_id, due_micros FROM supplier_purchase_open_dues
    WHERE purchase_id = OLD.purchase_id;
END;

CREATE TRIGGER supplier_dues_credit_update
AFTER UPDATE OF purchase_id, amount ON supplier_credit_applications
FOR EACH ROW
BEGIN
    DELETE FROM supplier_purchase_dues WHERE purchase_id IN (OLD.purchase_id, NEW.purchase_id);
    INSERT INTO supplier_purchase_dues (purchase_id, supplier_id, due_micros)
    SELECT purchase_id, supplier_id, due_micros FROM supplier_purchase_open_dues
    WHERE purchase_id IN (OLD.purchase_id, NEW.purchase_id);
END;

-- The figures of the GRNs already written.
INSERT INTO supplier_purchase_totals (supplier_id, purchase_count, total_micros,
                                      last_purchase_date)
SELECT supplier_id, COUNT(*), SUM(CAST(ROUND((total_amount) * 1000000) AS INTEGER)),
       MAX(invoice_date)
FROM purchases WHERE supplier_id IS NOT NULL GROUP BY supplier_id;

INSERT INTO supplier_purchase_dues (purchase_id, supplier_id, due_micros)
SELECT purchase_id, supplier_id, due_micros FROM supplier_purchase_open_dues;
