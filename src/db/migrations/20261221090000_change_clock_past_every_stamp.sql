-- The change clock starts past every change time already in the file. Builds before the clock
-- stamped rows from the computer's clock, and a build with a day's step stamped an edit a day
-- ahead of a row stamped ahead; a reader's cursor may stand at such a time. Started at the
-- computer's clock, the clock would hand out times before those rows, and a reader past them
-- would never ask for the changes stamped so.
--
-- So the clock is set one millisecond past the latest change time of every table a change window
-- reads, as the windows read it (the same expression, compared as text), through the index each
-- window reads by: one row from each, not a walk of years. It is set only when that time is
-- still ahead of the computer's clock: a clock behind the computer's hands out times past every
-- earlier one by itself (so a new file, whose only times are its seeded rows', gets no clock row).
-- A clock already further on keeps its value. A time the program cannot hold (past the year 2261)
-- or a text that is no time is passed over, so no stray text can carry the clock to a time no
-- window can end at.
INSERT INTO counters (counter_key, next_value)
SELECT 'change_clock', max(CAST(round((julianday(stamp) - 2440587.5) * 86400000) AS INTEGER)) + 1
FROM (
    SELECT (SELECT COALESCE(updated_at, created_at) FROM patients
            INDEXED BY idx_report_feed_patients
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1) AS stamp
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM doctors
            INDEXED BY idx_doctors_sync_change
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM op_visits
            INDEXED BY idx_report_feed_op_visits
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM ip_admissions
            INDEXED BY idx_report_feed_ip_admissions
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM invoices
            INDEXED BY idx_report_feed_invoices
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, paid_at) FROM invoice_payments
            INDEXED BY idx_report_feed_invoice_payments
            WHERE COALESCE(updated_at, paid_at) < '2262'
                AND julianday(COALESCE(updated_at, paid_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, paid_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM sales
            INDEXED BY idx_report_feed_sales
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM sale_returns
            INDEXED BY idx_report_feed_sale_returns
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM purchases
            INDEXED BY idx_report_feed_purchases
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM purchase_returns
            INDEXED BY idx_report_feed_purchase_returns
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM purchase_payments
            INDEXED BY idx_report_feed_purchase_payments
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM supplier_credits
            INDEXED BY idx_report_feed_supplier_credits
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM purchase_items
            INDEXED BY idx_report_feed_purchase_items
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM products
            INDEXED BY idx_report_feed_products
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM lab_reports
            INDEXED BY idx_report_feed_lab_reports
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    -- The test catalogue stays small, and its window has no index of its own.
    SELECT (SELECT COALESCE(updated_at, created_at) FROM lab_test_templates
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM xray_orders
            INDEXED BY idx_report_feed_xray_orders
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
    UNION ALL
    SELECT (SELECT COALESCE(updated_at, created_at) FROM usg_orders
            INDEXED BY idx_report_feed_usg_orders
            WHERE COALESCE(updated_at, created_at) < '2262'
                AND julianday(COALESCE(updated_at, created_at)) IS NOT NULL
            ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 1)
)
WHERE stamp IS NOT NULL
HAVING max(CAST(round((julianday(stamp) - 2440587.5) * 86400000) AS INTEGER))
    > (SELECT ms FROM change_clock_now)
ON CONFLICT (counter_key) DO UPDATE SET next_value = max(next_value, excluded.next_value);
