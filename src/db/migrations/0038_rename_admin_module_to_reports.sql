CREATE TABLE installation_modules_new (
    module TEXT PRIMARY KEY CHECK (module IN ('pharmacy', 'reception', 'lab', 'reports')),
    enabled_at TEXT NOT NULL
);

INSERT INTO installation_modules_new (module, enabled_at)
SELECT CASE WHEN module = 'admin' THEN 'reports' ELSE module END, enabled_at
FROM installation_modules;

DROP TABLE installation_modules;
ALTER TABLE installation_modules_new RENAME TO installation_modules;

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
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    module_name TEXT CHECK (module_name IN ('reception', 'pharmacy', 'lab', 'reports')),
    sync_transport TEXT NOT NULL DEFAULT 'lan' CHECK (sync_transport IN ('lan', 'tailscale')),
    fallback_host_url TEXT
);

INSERT INTO lan_sync_config_new (singleton_id, machine_role, bind_address, host_url, shared_token,
                                 poll_interval_seconds, last_sync_at, last_error, updated_at,
                                 module_name, sync_transport, fallback_host_url)
SELECT singleton_id, machine_role, bind_address, host_url, shared_token, poll_interval_seconds,
       last_sync_at, last_error, updated_at, module_name, sync_transport, fallback_host_url
FROM lan_sync_config;

DROP TABLE lan_sync_config;
ALTER TABLE lan_sync_config_new RENAME TO lan_sync_config;
