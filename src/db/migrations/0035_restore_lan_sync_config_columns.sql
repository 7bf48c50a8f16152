ALTER TABLE lan_sync_config ADD COLUMN module_name TEXT
    CHECK (module_name IN ('reception', 'pharmacy', 'lab'));
ALTER TABLE lan_sync_config ADD COLUMN sync_transport TEXT NOT NULL DEFAULT 'lan'
    CHECK (sync_transport IN ('lan', 'tailscale'));
ALTER TABLE lan_sync_config ADD COLUMN fallback_host_url TEXT;

-- Recover what can be told from the surviving columns: the host is always the reception
-- installation, and a configured host address means the Tailscale transport.
UPDATE lan_sync_config SET module_name = 'reception' WHERE machine_role = 'host';
UPDATE lan_sync_config SET sync_transport = 'tailscale'
WHERE host_url IS NOT NULL AND trim(host_url) <> '';
