CREATE TABLE lan_sync_config_new (
    singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
    machine_role TEXT NOT NULL DEFAULT 'unconfigured'
        CHECK (machine_role IN ('unconfigured', 'host', 'client')),
    bind_address TEXT,
    host_url TEXT,
    shared_token TEXT,
    poll_interval_seconds INTEGER NOT NULL DEFAULT 60 CHECK (poll_interval_seconds >= 30),
    last_sync_at TEXT,
    last_error TEXT,
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

-- The old five-minute default becomes one minute; an interval chosen by hand stays.
INSERT INTO lan_sync_config_new (singleton_id, machine_role, bind_address, host_url, shared_token,
                                 poll_interval_seconds, last_sync_at, last_error, updated_at)
SELECT singleton_id, machine_role, bind_address, host_url, shared_token,
       CASE WHEN poll_interval_seconds = 300 THEN 60 ELSE poll_interval_seconds END,
       last_sync_at, last_error, updated_at
FROM lan_sync_config;

DROP TABLE lan_sync_config;
ALTER TABLE lan_sync_config_new RENAME TO lan_sync_config;
