#include "commands/lan_sync.h"

#include <fmt/format.h>

#include <limits>

#include "app/app.h"
#include "app/command.h"
#include "store/lan_sync_config.h"
#include "sync/background.h"
#include "sync/client_pull.h"
#include "sync/config.h"
#include "sync/errors.h"
#include "sync/tailscale.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;

namespace {

// The Tailscale download page named by the installer's refusal and the settings help.
constexpr const char* kTailscaleDownloadUrl = "https://tailscale.com/download";
// How long a save waits for the replaced background task to be serving or pulling.
constexpr std::chrono::seconds kStartWait{10};

struct SaveInput {
  std::string module_name;
  std::optional<std::string> host_url;
  std::optional<std::int64_t> poll_interval_seconds;
};

// `input`: {moduleName: string, hostUrl?: string | null, pollIntervalSeconds?: integer | null}.
SaveInput read_save_input(const CommandContext& ctx) {
  const app::ObjectArg input = ctx.object("input", "SaveLanSyncConfigInput");
  SaveInput out;
  out.module_name = input.str("moduleName");
  out.host_url = app::within_limit(input.opt_str("hostUrl"), support::TextKind::name, "Host URL");
  out.poll_interval_seconds = input.opt_i64("pollIntervalSeconds");
  return out;
}

}  // namespace

records::LanSyncStatus lan_sync_status(db::Pool& pool) {
  records::LanSyncStatus s;
  s.config = sync::load_config(pool);
  try {
    sync::TailscaleIdentity id = sync::tailscale_identity();
    s.tailscale_url = "http://" + id.ipv4 + ":" + std::to_string(sync::kSyncPort);
  } catch (const sync::SyncError&) {
    // Not connected is a state to show, not an error.
  }
  s.tailscale_connected = s.tailscale_url.has_value();
  const std::string& role = s.config.machine_role;
  if (role == "host") {
    s.configured = s.tailscale_url.has_value();
    s.endpoint = s.tailscale_url;
  } else {
    s.configured = role == "client" && s.config.host_url.has_value();
    s.endpoint = s.config.host_url;
  }
  s.tailscale_installed = sync::tailscale_binary_present();
  auto conn = pool.acquire();
  s.patient_cursor = store::load_sync_cursor(*conn, "patients");
  s.doctor_cursor = store::load_sync_cursor(*conn, "doctors");
  return s;
}

void register_lan_sync_commands(app::Registry& registry) {
  registry.add_pooled("get_lan_sync_status", [](CommandContext& ctx) -> Json {
    return records::to_json(lan_sync_status(ctx.pool()));
  });

  registry.add_pooled("save_lan_sync_config", [](CommandContext& ctx) -> Json {
    SaveInput input = read_save_input(ctx);
    sync::load_config(ctx.pool());
    sync::configure_installation(ctx.pool(), input.module_name, input.host_url,
                                 input.poll_interval_seconds);
    // The task that runs is replaced by the one the new configuration asks for, so that the
    // old one never holds the host's port or pulls for a role this computer no longer has.
    ctx.app().background_sync().start(ctx.pool_ptr(), kStartWait);
    return records::to_json(lan_sync_status(ctx.pool()));
  });

  registry.add_pooled("sync_lan_now", [](CommandContext& ctx) -> Json {
    try {
      // Beside a pull that runs already (the background loop's), waits for it and answers its
      // outcome.
      sync::sync_and_record(ctx.pool());
    } catch (const std::exception& e) {
      throw CommandError(e.what());
    }
    return records::to_json(lan_sync_status(ctx.pool()));
  });

  registry.add_async("install_tailscale", [](CommandContext&) -> Json {
    throw CommandError(fmt::format(
        "Bundled Tailscale installation is only available on Windows. Download it from {}.",
        kTailscaleDownloadUrl));
  });
}

}  // namespace kalvix::commands
