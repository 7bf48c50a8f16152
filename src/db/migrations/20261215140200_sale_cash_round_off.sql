-- The part of a pharmacy bill's discount that is the cash rounding (a cash bill is rounded down
-- to the rupee), kept apart so that the bill prints it as a round-off and not as discount given.
-- discount_amount still holds the whole reduction, so every total and check stays as it was;
-- bills saved before hold 0 here.
ALTER TABLE sales ADD COLUMN round_off_amount REAL NOT NULL DEFAULT 0;
