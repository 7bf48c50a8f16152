// The update operations the page calls: check, download in the background, poll progress,
// install. Relaunching afterwards is the separate `relaunch` operation.
#include "app/app.h"
#include "platform/host_ops.h"
#include "platform/updater.h"

namespace kalvix::platform {

namespace {

Updater& updater_of(app::App& app) {
  Updater* u = app.host().updater();
  if (!u) throw app::CommandError("Updates are not available in this build");
  return *u;
}

app::Json optional_text(const std::optional<std::string>& v) {
  return v ? app::Json(*v) : app::Json(nullptr);
}

}  // namespace

void register_update_host_ops(HostOps& ops) {
  ops.add("update_check", [](app::App& app, const app::Json&) -> app::Json {
    std::optional<UpdateInfo> info = updater_of(app).check();
    if (!info) return nullptr;
    app::Json out;
    out["version"] = info->version;
    out["currentVersion"] = info->current_version;
    out["notes"] = info->notes;
    out["pubDate"] = optional_text(info->pub_date);
    // The whole manifest, for fields the page reads itself (such as `mandatory`).
    out["rawJson"] = info->raw_json;
    return out;
  });
  ops.add("update_download", [](app::App& app, const app::Json&) -> app::Json {
    updater_of(app).start_download();
    return nullptr;
  });
  ops.add("update_progress", [](app::App& app, const app::Json&) -> app::Json {
    Updater* u = app.host().updater();
    UpdateProgress p = u ? u->progress() : UpdateProgress{};
    app::Json out;
    out["state"] = update_state_name(p.state);
    out["downloaded"] = p.downloaded;
    out["total"] = p.total ? app::Json(*p.total) : app::Json(nullptr);
    out["error"] = optional_text(p.error);
    return out;
  });
  ops.add("update_install", [](app::App& app, const app::Json&) -> app::Json {
    updater_of(app).install();
    return nullptr;
  });
}

}  // namespace kalvix::platform
