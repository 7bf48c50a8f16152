// The installation's sync configuration: which module this computer serves and whether it is the
// reception host or a client. The desktop program's settings and the configuration tool run the
// same routine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/pool.h"
#include "records/lan_sync.h"

namespace kalvix::sync {

inline constexpr std::int64_t kShortestPollSeconds = 30;
inline constexpr std::int64_t kDefaultPollSeconds = 60;

// The configuration row; throws db::DbError (its text) when it cannot be read.
records::LanSyncConfig load_config(db::Pool& pool);

// `reception` is the host; `pharmacy`, `lab` and `reports` are clients; nullopt otherwise.
std::optional<std::string> role_for_module(const std::string& normalised_module);

// Checks and writes one configuration; throws SyncError (or db::DbError) with the user's
// message, and then nothing is written.
void configure_installation(db::Pool& pool, const std::string& module,
                            const std::optional<std::string>& host_url,
                            std::optional<std::int64_t> poll_interval_seconds);

}  // namespace kalvix::sync
