ALTER TABLE lan_sync_config ADD COLUMN module_name TEXT
    CHECK (module_name IN ('reception', 'pharmacy', 'lab'));
