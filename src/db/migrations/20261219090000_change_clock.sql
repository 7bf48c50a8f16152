-- One change clock per installation. Installation sync and the report feeds send the rows whose
-- change time (updated_at, else the row's creation time) lies after the reader's cursor and not
-- after the answer's `syncThrough`. Those times were read from the computer's clock, so after
-- the clock was set back, or set right after running ahead, new rows and edits took times
-- before windows already answered, and no reader asked for them again.
--
-- The clock is the `counters` row 'change_clock': one past the last time handed out, in
-- milliseconds since 1970. Every write that gives a row of the tables below a change time draws
-- one, in the writer's own transaction: the later of the computer's clock (or the time the writer
-- gave, when that is earlier) and one millisecond past the last one handed out. When the row's
-- own time is not the one drawn, the drawn one goes into updated_at; created_at and the other
-- dates people read stay as written.
--
-- A `syncThrough` is drawn the same way by a write of that row (store::next_sync_through),
-- before the window is read: it waits for the write lock, so every time handed out before it
-- has been committed or undone by then. It also counts the millisecond after it as handed out,
-- so the last time handed out is never a window's end: a write that gives a row exactly the last
-- time handed out (the draw writing its own time, or a writer that read the same millisecond)
-- keeps it without drawing again, and that time is still after every window answered.
--
-- Rows copied from the reception host keep the host's times: nothing is drawn while
-- `sync_write_suppression` has its row.

-- The tables whose rows were only ever inserted get a change time of their own, and their feed
-- windows read it.
ALTER TABLE sale_returns ADD COLUMN updated_at TEXT;
ALTER TABLE purchase_returns ADD COLUMN updated_at TEXT;
ALTER TABLE purchase_payments ADD COLUMN updated_at TEXT;
ALTER TABLE invoice_payments ADD COLUMN updated_at TEXT;

DROP INDEX idx_report_feed_sale_returns;
CREATE INDEX idx_report_feed_sale_returns ON sale_returns (COALESCE(updated_at, created_at), id);
DROP INDEX idx_report_feed_purchase_returns;
CREATE INDEX idx_report_feed_purchase_returns ON purchase_returns (COALESCE(updated_at, created_at), id);
DROP INDEX idx_report_feed_purchase_payments;
CREATE INDEX idx_report_feed_purchase_payments ON purchase_payments (COALESCE(updated_at, created_at), id);
DROP INDEX idx_report_feed_invoice_payments;
CREATE INDEX idx_report_feed_invoice_payments ON invoice_payments (COALESCE(updated_at, paid_at), id);

-- The computer's clock, in milliseconds since 1970 (SQLite's 'now' stays the same within one
-- statement, so a trigger reads it once).
CREATE VIEW change_clock_now (ms) AS
SELECT CAST(round((julianday('now') - 2440587.5) * 86400000) AS INTEGER);

-- The last change time handed out, in the form of every stored instant.
CREATE VIEW change_clock_stamp (stamp) AS
SELECT strftime('%Y-%m-%dT%H:%M:%S', (next_value - 1) / 1000, 'unixepoch') ||
       printf('.%03dZ', (next_value - 1) % 1000)
FROM counters WHERE counter_key = 'change_clock';

-- Each table read by a change window draws a time from the clock for every row it inserts and
-- for every update that writes its change time (the touch triggers' own updates included),
-- unless the time written is the last one handed out.

CREATE TRIGGER trg_change_clock_patients_insert
AFTER INSERT ON patients
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE patients SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_patients_update
AFTER UPDATE OF created_at, updated_at ON patients
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE patients SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_doctors_insert
AFTER INSERT ON doctors
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE doctors SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_doctors_update
AFTER UPDATE OF created_at, updated_at ON doctors
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE doctors SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_op_visits_insert
AFTER INSERT ON op_visits
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE op_visits SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_op_visits_update
AFTER UPDATE OF created_at, updated_at ON op_visits
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE op_visits SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_ip_admissions_insert
AFTER INSERT ON ip_admissions
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE ip_admissions SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_ip_admissions_update
AFTER UPDATE OF created_at, updated_at ON ip_admissions
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE ip_admissions SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_invoices_insert
AFTER INSERT ON invoices
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE invoices SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_invoices_update
AFTER UPDATE OF created_at, updated_at ON invoices
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE invoices SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_invoice_payments_insert
AFTER INSERT ON invoice_payments
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.paid_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE invoice_payments SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, paid_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_invoice_payments_update
AFTER UPDATE OF paid_at, updated_at ON invoice_payments
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.paid_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.paid_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE invoice_payments SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, paid_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_sales_insert
AFTER INSERT ON sales
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE sales SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_sales_update
AFTER UPDATE OF created_at, updated_at ON sales
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE sales SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_sale_returns_insert
AFTER INSERT ON sale_returns
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE sale_returns SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_sale_returns_update
AFTER UPDATE OF created_at, updated_at ON sale_returns
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE sale_returns SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_purchases_insert
AFTER INSERT ON purchases
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE purchases SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_purchases_update
AFTER UPDATE OF created_at, updated_at ON purchases
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE purchases SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_purchase_returns_insert
AFTER INSERT ON purchase_returns
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE purchase_returns SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_purchase_returns_update
AFTER UPDATE OF created_at, updated_at ON purchase_returns
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE purchase_returns SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_purchase_payments_insert
AFTER INSERT ON purchase_payments
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE purchase_payments SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_purchase_payments_update
AFTER UPDATE OF created_at, updated_at ON purchase_payments
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE purchase_payments SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_supplier_credits_insert
AFTER INSERT ON supplier_credits
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE supplier_credits SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_supplier_credits_update
AFTER UPDATE OF created_at, updated_at ON supplier_credits
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE supplier_credits SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_purchase_items_insert
AFTER INSERT ON purchase_items
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE purchase_items SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_purchase_items_update
AFTER UPDATE OF created_at, updated_at ON purchase_items
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE purchase_items SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_products_insert
AFTER INSERT ON products
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE products SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_products_update
AFTER UPDATE OF created_at, updated_at ON products
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE products SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_lab_reports_insert
AFTER INSERT ON lab_reports
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE lab_reports SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_lab_reports_update
AFTER UPDATE OF created_at, updated_at ON lab_reports
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE lab_reports SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_lab_test_templates_insert
AFTER INSERT ON lab_test_templates
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE lab_test_templates SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_lab_test_templates_update
AFTER UPDATE OF created_at, updated_at ON lab_test_templates
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE lab_test_templates SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_xray_orders_insert
AFTER INSERT ON xray_orders
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE xray_orders SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_xray_orders_update
AFTER UPDATE OF created_at, updated_at ON xray_orders
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE xray_orders SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_usg_orders_insert
AFTER INSERT ON usg_orders
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE usg_orders SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;

CREATE TRIGGER trg_change_clock_usg_orders_update
AFTER UPDATE OF created_at, updated_at ON usg_orders
FOR EACH ROW
WHEN (SELECT COUNT(*) FROM sync_write_suppression) = 0
    AND COALESCE(NEW.updated_at, NEW.created_at) IS NOT (SELECT stamp FROM change_clock_stamp)
BEGIN
    INSERT INTO counters (counter_key, next_value)
    SELECT 'change_clock', min(COALESCE(CAST(round((julianday(COALESCE(NEW.updated_at,
        NEW.created_at)) - 2440587.5) * 86400000) AS INTEGER), ms), ms) + 1
    FROM change_clock_now WHERE true
    ON CONFLICT (counter_key) DO UPDATE SET next_value = max(excluded.next_value, next_value + 1);
    UPDATE usg_orders SET updated_at = (SELECT stamp FROM change_clock_stamp)
    WHERE id = NEW.id
        AND COALESCE(updated_at, created_at) IS NOT (SELECT stamp FROM change_clock_stamp);
END;
