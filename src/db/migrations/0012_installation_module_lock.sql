CREATE TABLE installation_lock (
    singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),
    locked_module TEXT CHECK (locked_module IN ('pharmacy', 'reception', 'lab')),
    locked_at TEXT
);

INSERT INTO installation_lock (singleton_id) VALUES (1);
