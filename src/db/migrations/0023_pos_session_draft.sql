-- The one unfinished point-of-sale bill, kept so that it survives closing the window.
CREATE TABLE pos_session_draft (
    singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
    patient_id TEXT,
    doctor_id TEXT,
    doctor_name TEXT,
    items_json TEXT NOT NULL,
    payment_mode_id TEXT NOT NULL,
    payment_amount TEXT NOT NULL DEFAULT '',
    payment_reference TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
