// Installation sync from the settings page: the sync status, saving the configuration, a pull
// on demand, and the Tailscale installer (not offered on this platform).
#pragma once

#include "app/registry.h"
#include "db/pool.h"
#include "records/lan_sync.h"

namespace kalvix::commands {

// The status the settings page shows; reads the configuration, asks Tailscale, writes nothing.
records::LanSyncStatus lan_sync_status(db::Pool& pool);

// get_lan_sync_status, save_lan_sync_config, sync_lan_now, install_tailscale.
void register_lan_sync_commands(app::Registry& registry);

}  // namespace kalvix::commands
