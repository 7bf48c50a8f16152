-- Each installation states two facts about itself in every answer it serves, and its pullers keep
-- them, in place of guessing them from the records they hold.
--
-- Its history's id: new when the installation is made, at a restore and at a reset of local data
-- (the id is made at the first use, so that every new file gets its own). A puller keeps the id
-- of the history its cursor was read from; an answer of another history is read from the start.
CREATE TABLE installation_history (
    singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
    history_id TEXT NOT NULL
);

-- The cursor's history, and the history of the latest answer begun (beside answer_through): an
-- answer of any other is no longer the host's as it now is.
ALTER TABLE lan_sync_cursors ADD COLUMN history_id TEXT;
ALTER TABLE lan_sync_cursors ADD COLUMN answer_history TEXT;
ALTER TABLE report_sync_cursors ADD COLUMN history_id TEXT;

-- Its counters: the highest value of each of a source's counters seen in its answers (the number
-- it hands out next), told back to it with every pull. counter_key as the source keys it:
-- 'patient_mrn', or the document prefix and month (PRM-202612). The numbers held replace nothing
-- of this: they were guessed from the records pulled, and are dropped.
DROP TABLE numbers_held;
CREATE TABLE source_counters (
    source_module TEXT NOT NULL CHECK (source_module IN ('reception', 'pharmacy', 'lab')),
    counter_key TEXT NOT NULL,
    next_value INTEGER NOT NULL,
    PRIMARY KEY (source_module, counter_key)
) WITHOUT ROWID;
