-- Which window saved the draft, so that another window does not pick it up as its own.
ALTER TABLE pos_session_draft ADD COLUMN session_id TEXT NOT NULL DEFAULT '';
