-- The Form 25C doctor filter lists the distinct doctor names of OP visits; with this index it
-- steps from name to name instead of reading every visit.
CREATE INDEX IF NOT EXISTS idx_op_visits_doctor_name ON op_visits (doctor_name);
