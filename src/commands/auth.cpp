#include "commands/auth.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/command.h"
#include "support/ids.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;

namespace {

const char* const kModules[] = {"reception", "pharmacy", "lab", "reports"};

bool is_known(const std::string& m) {
  return std::any_of(std::begin(kModules), std::end(kModules), [&](const char* k) { return m == k; });
}

std::string known_module(const std::string& text) {
  std::string m = normalize_module(text);
  if (!is_known(m)) throw CommandError(fmt::format("'{}' is not a valid module", m));
  return m;
}

std::vector<std::string> enabled_on(db::Connection& conn) {
  std::vector<std::string> out;
  for (const auto& row :
       conn.fetch_all("SELECT module FROM installation_modules ORDER BY enabled_at, rowid")) {
    out.push_back(row[0].as_text());
  }
  return out;
}

Json to_json(const std::vector<std::string>& v) {
  Json a = Json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

}  // namespace

std::string normalize_module(const std::string& text) {
  return support::to_lower_unicode(support::trim_unicode_white_space(text));
}

std::vector<std::string> get_enabled_modules_for(db::Pool& pool) {
  auto conn = pool.acquire();
  return enabled_on(*conn);
}

void register_auth_commands(app::Registry& registry) {
  registry.add_pooled("get_enabled_modules", [](CommandContext& ctx) {
    return to_json(get_enabled_modules_for(ctx.pool()));
  });

  registry.add_pooled("setup_installation_modules", [](CommandContext& ctx) {
    auto raw = ctx.str_list("modules");
    std::vector<std::string> modules;
    for (const auto& r : raw) {
      std::string m = known_module(r);
      if (std::find(modules.begin(), modules.end(), m) == modules.end()) modules.push_back(m);
    }
    if (modules.empty()) throw CommandError("Select at least one module");
    auto conn = ctx.pool().acquire();
    // The emptiness check runs inside the write transaction so two first-run setups cannot
    // both pass it.
    db::Transaction tx(*conn);
    if (conn->scalar("SELECT COUNT(*) FROM installation_modules").as_int() > 0) {
      throw CommandError("This installation has already been set up.");
    }
    std::string now = support::now_iso();
    for (const auto& m : modules) {
      conn->execute("INSERT INTO installation_modules (module, enabled_at) VALUES (?1, ?2)",
                    {m, now});
    }
    tx.commit();
    return to_json(modules);
  });

  registry.add_pooled("enable_additional_module", [](CommandContext& ctx) {
    std::string m = known_module(ctx.str("module"));
    auto conn = ctx.pool().acquire();
    if (!conn->fetch_optional("SELECT module FROM installation_modules WHERE module = ?1", {m})) {
      conn->execute("INSERT INTO installation_modules (module, enabled_at) VALUES (?1, ?2)",
                    {m, support::now_iso()});
    }
    return to_json(enabled_on(*conn));
  });

  registry.add_pooled("disable_module", [](CommandContext& ctx) {
    std::string m = known_module(ctx.str("module"));
    auto conn = ctx.pool().acquire();
    // Check and delete in one write transaction: two disables at once must never leave the
    // installation with no module.
    db::Transaction tx(*conn);
    auto list = enabled_on(*conn);
    if (std::find(list.begin(), list.end(), m) == list.end()) {
      tx.commit();
      return to_json(list);
    }
    if (list.size() == 1) {
      throw CommandError("At least one module must stay enabled on this installation.");
    }
    conn->execute("DELETE FROM installation_modules WHERE module = ?1", {m});
    auto after = enabled_on(*conn);
    tx.commit();
    return to_json(after);
  });

  registry.add_pooled("login", [](CommandContext& ctx) {
    std::string username = ctx.str("username");
    auto conn = ctx.pool().acquire();
    if (!conn->fetch_optional("SELECT username FROM users WHERE username = ?1", {username})) {
      throw CommandError("Unknown module");
    }
    if (!conn->fetch_optional("SELECT module FROM installation_modules WHERE module = ?1",
                              {username})) {
      throw CommandError(
          fmt::format("The '{}' module isn't enabled on this installation.", username));
    }
    Json user;
    user["username"] = username;
    return user;
  });
}

}  // namespace kalvix::commands
