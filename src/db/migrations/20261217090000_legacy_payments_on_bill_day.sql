-- The legacy sales import wrote each bill's payment with the time of the import, so the day's
-- collections of the Financials report counted bills of years ago as money taken that day.
-- The payment of an imported bill now carries the start of the bill's own day on this
-- computer's clock, as an instant like every other; the payments imported before are moved to
-- it here (a bill date that is no calendar date, from an older import, is kept as the text). They are told apart by their bill: an imported bill
-- (is_legacy_import) gets payment rows only from the import (a return or a void writes none),
-- so no payment taken at the counter is touched.
UPDATE sale_payments
SET created_at = (
    SELECT COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', s.bill_date, 'utc'), s.bill_date)
    FROM sales s WHERE s.id = sale_payments.sale_id)
WHERE sale_id IN (SELECT id FROM sales WHERE is_legacy_import = 1);
