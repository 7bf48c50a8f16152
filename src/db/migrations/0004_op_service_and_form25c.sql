-- The Form 25C register lists the service rendered at each visit.
ALTER TABLE op_visits ADD COLUMN service_description TEXT;

UPDATE op_visits
SET service_description = COALESCE(NULLIF(trim(notes), ''), NULLIF(trim(department), ''),
                                   'General consultation');
