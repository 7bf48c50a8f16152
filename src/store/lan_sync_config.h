// The installation's sync configuration row (`lan_sync_config`, singleton_id 1) and the pull
// cursors (`lan_sync_cursors`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"
#include "records/lan_sync.h"

namespace kalvix::store {

// 'unconfigured', 'host' or 'client'. Fails with the no-rows text when the row is missing.
std::string sync_machine_role(db::Connection& conn);

// The whole row; fails with the no-rows text when it is missing.
records::LanSyncConfig load_lan_sync_config(db::Connection& conn);

// One configuration: module, role, host URL and interval set, the transport 'tailscale', the
// unused address, token and fallback columns and the last error cleared; last_sync_at kept.
void write_lan_sync_config(db::Connection& conn, const std::string& module, const std::string& role,
                           const std::optional<std::string>& host_url,
                           std::int64_t poll_interval_seconds, const std::string& now);

// The outcome of a pull: success (no error) stamps last_sync_at and clears the error; a failure
// stores the error and keeps the time of the last success.
void set_sync_result(db::Connection& conn, const std::optional<std::string>& error,
                     const std::string& now);
// A pull that succeeded but left rows unapplied: stamps last_sync_at and stores the report.
void set_sync_success_with_report(db::Connection& conn, const std::string& report,
                                  const std::string& now);

// The cursor of 'patients' or 'doctors'; fails with the no-rows text when its row is missing.
std::string load_sync_cursor(db::Connection& conn, const std::string& entity);
// The id of the host's history that the cursor was read from (none when unknown: never pulled,
// pulled by an older build, or from a host that names none).
std::optional<std::string> load_sync_cursor_history(db::Connection& conn,
                                                    const std::string& entity);
// Saves the cursor with the history it was read from, while that history is the one of the
// latest answer begun (store::begin_answer); otherwise leaves it as it was, so that the next pull
// reads the newer history from the start. Answers whether it saved.
bool save_sync_cursor(db::Connection& conn, const std::string& entity, const std::string& value,
                      const std::optional<std::string>& history, const std::string& now);

}  // namespace kalvix::store
