ALTER TABLE lab_reports ADD COLUMN print_mrn TEXT;

ALTER TABLE lan_sync_config ADD COLUMN sync_transport TEXT NOT NULL DEFAULT 'lan'
    CHECK (sync_transport IN ('lan', 'tailscale'));
ALTER TABLE lan_sync_config ADD COLUMN fallback_host_url TEXT;
