-- The `syncThrough` of the latest answer a pull of patients or of doctors has begun to apply, set
-- in the first batch of its apply, before any row it carries. A copy held stamped later than an
-- answer's `syncThrough` is one the host as it now is never stamped (it was restored on another
-- computer or replaced), and the pulled copy replaces it; unless a later answer has begun to
-- apply, which may have brought it: two programs on one file pull side by side, and an answer
-- fetched early over a slow link may be applied after a later one. NULL until a pull begins.
ALTER TABLE lan_sync_cursors ADD COLUMN answer_through TEXT;
