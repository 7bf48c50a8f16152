CREATE TABLE installation_modules_new (
    module TEXT PRIMARY KEY CHECK (module IN ('pharmacy', 'reception', 'lab', 'admin')),
    enabled_at TEXT NOT NULL
);

INSERT INTO installation_modules_new (module, enabled_at)
SELECT module, enabled_at FROM installation_modules;

DROP TABLE installation_modules;
ALTER TABLE installation_modules_new RENAME TO installation_modules;
