-- A voided GRN stays visible, but its stock is out of use.
ALTER TABLE purchases ADD COLUMN is_void INTEGER NOT NULL DEFAULT 0;
ALTER TABLE purchases ADD COLUMN voided_at TEXT;
ALTER TABLE purchases ADD COLUMN voided_by TEXT;

CREATE INDEX idx_purchases_is_void ON purchases (is_void);
