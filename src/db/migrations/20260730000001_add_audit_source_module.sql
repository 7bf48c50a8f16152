ALTER TABLE audit_events ADD COLUMN source_module TEXT;
