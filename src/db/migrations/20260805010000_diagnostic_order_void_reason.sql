-- 'cancelled': dropped before payment, not billable again; 'bill_voided': the paid bill was
-- voided and refunded, so the study may be billed again. Earlier voids all came from bills.
ALTER TABLE xray_orders ADD COLUMN void_reason TEXT;
ALTER TABLE usg_orders ADD COLUMN void_reason TEXT;

UPDATE xray_orders SET void_reason = 'bill_voided' WHERE is_void = 1;
UPDATE usg_orders SET void_reason = 'bill_voided' WHERE is_void = 1;
