/*
 * Validates and stores this computer's sync configuration, and reads it back. The module text is
 * normalised and mapped to a role, and that role decides which further checks apply: a Tailscale
 * identity for the host, a host URL for most clients. Each check throws before the single write at
 * the end, so a refused configuration leaves the stored one as it was.
 */
#include "sync/config.h"

#include "store/lan_sync_config.h"
#include "store/modules.h"
#include "support/time.h"
#include "support/unicode.h"
#include "sync/errors.h"
#include "sync/tailscale.h"

namespace kalvix::sync {

records::LanSyncConfig load_config(db::Pool& pool) {
  auto conn = pool.acquire();
  return store::load_lan_sync_config(*conn);
}

std::optional<std::string> role_for_module(const std::string& module) {
  if (module == "reception") return "host";
  if (module == "pharmacy" || module == "lab" || module == "reports") return "client";
  return std::nullopt;
}

void configure_installation(db::Pool& pool, const std::string& module_text,
                            const std::optional<std::string>& host_url_text,
                            std::optional<std::int64_t> poll_interval_seconds) {
  // Normalised first, since the role lookup compares exact lower-case names: " Reception " becomes
  // "reception" and maps to host.
  std::string module = support::to_lower_unicode(support::trim_unicode_white_space(module_text));
  std::optional<std::string> role = role_for_module(module);
  // The message names three modules; `reports` is accepted all the same.
  if (!role) throw SyncError("Module must be reception, pharmacy, or lab");

  std::optional<std::string> host_url;
  if (host_url_text) {
    std::string trimmed = support::trim_unicode_white_space(*host_url_text);
    // Blank text counts as no URL; anything else has to pass validation, whatever the role.
    if (!trimmed.empty()) host_url = validate_tailscale_url(trimmed);
  }
  // The host serves on its Tailscale address: without one there is nothing to serve on.
  if (*role == "host") tailscale_identity();
  // `reports` may be configured without a URL, unlike the other two clients.
  if (*role == "client" && module != "reports" && !host_url) {
    throw SyncError("Enter the Reception Tailscale URL");
  }

  auto conn = pool.acquire();
  if (!store::is_module_enabled(*conn, module)) {
    throw SyncError("The '" + module + "' module isn't enabled on this installation.");
  }
  std::int64_t interval = kDefaultPollSeconds;
  if (poll_interval_seconds) {
    // Raised to the floor, not refused: 10 becomes 30, 45 stays 45, and no value at all gives 60.
    interval = std::max(*poll_interval_seconds, kShortestPollSeconds);
  }
  store::write_lan_sync_config(*conn, module, *role, host_url, interval, support::now_iso());
}

}  // namespace kalvix::sync
