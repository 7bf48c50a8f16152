-- An installation may now work in several modules; the single locked module carries over.
CREATE TABLE installation_modules (
    module TEXT PRIMARY KEY CHECK (module IN ('pharmacy', 'reception', 'lab')),
    enabled_at TEXT NOT NULL
);

INSERT INTO installation_modules (module, enabled_at)
SELECT locked_module, COALESCE(locked_at, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
FROM installation_lock
WHERE locked_module IS NOT NULL;
