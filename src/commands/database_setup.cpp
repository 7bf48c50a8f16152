#include "commands/database_setup.h"

#include "app/app.h"
#include "db/open.h"

namespace kalvix::commands {

using app::Json;

namespace {

Json database_status_json(const app::DatabaseStatus& s) {
  Json j;
  j["connected"] = s.connected;
  j["databaseUrlConfigured"] = s.database_url_configured;
  j["urlHint"] = s.url_hint;
  j["error"] = s.error ? Json(*s.error) : Json(nullptr);
  return j;
}

Json connected_status(app::App& app, app::DatabaseStartupState& state) {
  auto s = app.database_status(std::nullopt);
  state.set(s);
  return database_status_json(s);
}

}  // namespace

void register_database_setup_commands(app::Registry& registry) {
  registry.add_async("get_database_status", [](app::CommandContext& ctx) {
    auto& app = ctx.app();
    auto* state = app.state().database_state();
    // A registered pool that is closed (a restore under way, or one that failed and could not
    // reopen the database) is no connection: the held status tells what happened.
    auto pool = app.state().pool();
    if (pool && !pool->closed()) return connected_status(app, *state);
    return database_status_json(state->get());
  });

  registry.add_async("retry_database_connection", [](app::CommandContext& ctx) {
    auto& app = ctx.app();
    auto* state = app.state().database_state();
    if (auto pool = app.state().pool()) {
      if (pool->closed()) {
        try {
          pool->reopen();
        } catch (const std::exception& e) {
          auto s = app.database_status(std::string(e.what()));
          state->set(s);
          return database_status_json(s);
        }
      }
      return connected_status(app, *state);
    }
    try {
      auto pool = db::create_pool_at_path(app.database_path());
      // Two retries at once: the first pool registered stays; the other is closed unused.
      if (!app.state().register_pool(pool)) pool->close();
      return connected_status(app, *state);
    } catch (const std::exception& e) {
      auto s = app.database_status(std::string(e.what()));
      state->set(s);
      return database_status_json(s);
    }
  });
}

}  // namespace kalvix::commands
