-- Doctor names typed freely at the point of sale, offered again on this installation only.
CREATE TABLE pharmacy_local_doctor_names (
    name TEXT PRIMARY KEY COLLATE NOCASE,
    last_used_at TEXT NOT NULL
);
