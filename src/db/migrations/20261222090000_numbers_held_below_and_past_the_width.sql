-- The numbers of another installation's sequences that this one holds, several of each: the
-- highest alone may be one the source holds itself (an MRN an import brought in the program's own
-- form, above the ones its counter has reached), which it passes over, and the numbers below it
-- that the source lost would then go untold. Each sequence keeps its four highest numbers below
-- the last of its printed width (P-999999, …/9999) and its four highest at or past it; `number`
-- 0 marks a sequence looked for and not found.
--
-- The rows kept before are not carried over: the next pull finds them again once, from the
-- patients or the mirror's last months, as a file filled before the table existed does.
DROP TABLE numbers_held;
CREATE TABLE numbers_held (
    source_module TEXT NOT NULL CHECK (source_module IN ('reception', 'pharmacy', 'lab')),
    counter_key TEXT NOT NULL,
    number INTEGER NOT NULL,
    PRIMARY KEY (source_module, counter_key, number)
) WITHOUT ROWID;
