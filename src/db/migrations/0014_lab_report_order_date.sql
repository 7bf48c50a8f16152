-- Tests entered after the fact carry the day they were actually ordered.
ALTER TABLE lab_reports ADD COLUMN order_date TEXT;

UPDATE lab_reports SET order_date = date(created_at);
