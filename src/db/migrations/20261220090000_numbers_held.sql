-- The highest number of each sequence of another installation that this one holds: a pharmacy
-- or lab computer the reception host's MRNs it pulled, a reports computer the MRNs and document
-- numbers of each source it mirrors. Each pull tells the source these numbers, and the source
-- hands out none at or below them again (a source restored from an older backup, or replaced by
-- a new computer that restored one, would otherwise start from the backup's counters).
--
-- counter_key names the source's counter, as the source keys it: 'patient_mrn', or the document
-- prefix and month (PRM-202612). The rows are kept as the pulls apply what they carry, so that a
-- pull never reads the mirror or the patients to find them.
CREATE TABLE numbers_held (
    source_module TEXT NOT NULL CHECK (source_module IN ('reception', 'pharmacy', 'lab')),
    counter_key TEXT NOT NULL,
    highest INTEGER NOT NULL,
    PRIMARY KEY (source_module, counter_key)
) WITHOUT ROWID;
