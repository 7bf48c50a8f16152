-- Registered patients are shared with the other installations; walk-ins stay local.
ALTER TABLE patients ADD COLUMN record_type TEXT NOT NULL DEFAULT 'registered'
    CHECK (record_type IN ('registered', 'walkin'));

CREATE INDEX idx_patients_record_type ON patients (record_type);

CREATE TABLE lan_sync_config (
    singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
    machine_role TEXT NOT NULL DEFAULT 'unconfigured'
        CHECK (machine_role IN ('unconfigured', 'host', 'client')),
    bind_address TEXT,
    host_url TEXT,
    shared_token TEXT,
    poll_interval_seconds INTEGER NOT NULL DEFAULT 300 CHECK (poll_interval_seconds >= 30),
    last_sync_at TEXT,
    last_error TEXT,
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

INSERT INTO lan_sync_config (singleton_id) VALUES (1);

CREATE TABLE lan_sync_cursors (
    entity_name TEXT PRIMARY KEY CHECK (entity_name IN ('patients', 'doctors')),
    last_pulled_at TEXT NOT NULL DEFAULT '1970-01-01T00:00:00.000Z',
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

INSERT INTO lan_sync_cursors (entity_name) VALUES ('patients'), ('doctors');
