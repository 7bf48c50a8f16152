/*
 * Answers module commands by reading and changing the store's list of enabled modules. The
 * commands that change the list first pass each name through known_module, so bad input is refused
 * before a connection is taken. Setup and disable then check and write in one transaction, since
 * each depends on how many modules are enabled. Refusals leave the handlers as CommandError.
 */
#include "commands/auth.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/command.h"
#include "store/modules.h"
#include "support/ids.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;

namespace {

// Kept in lower case: is_known compares exactly, against text normalize_module has already
// lower-cased.
const char* const kModules[] = {"reception", "pharmacy", "lab", "reports"};

bool is_known(const std::string& m) {
  return std::any_of(std::begin(kModules), std::end(kModules),
                     [&](const char* k) { return m == k; });
}

// Returns the normalised name, not the text given: " Lab " comes back as "lab", and callers must
// store that form.
std::string known_module(const std::string& text) {
  std::string m = normalize_module(text);
  if (!is_known(m))
    throw CommandError(fmt::format("'{}' is not a valid module", support::clip_for_message(m)));
  return m;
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

void register_auth_commands(app::Registry& registry) {
  registry.add_pooled("get_enabled_modules", [](CommandContext& ctx) {
    auto conn = ctx.pool().acquire();
    return to_json(store::list_enabled_modules(*conn));
  });

  registry.add_pooled("setup_installation_modules", [](CommandContext& ctx) {
    auto raw = ctx.str_list("modules");
    std::vector<std::string> modules;
    for (const auto& r : raw) {
      std::string m = known_module(r);
      // Duplicates are dropped after normalising, and first-seen order is kept: "Lab", "pharmacy",
      // "lab" gives lab, pharmacy.
      if (std::find(modules.begin(), modules.end(), m) == modules.end()) modules.push_back(m);
    }
    if (modules.empty()) throw CommandError("Select at least one module");
    auto conn = ctx.pool().acquire();
    // The emptiness check runs inside the write transaction so two first-run setups cannot
    // both pass it.
    db::Transaction tx(*conn);
    if (store::count_enabled_modules(*conn) > 0) {
      throw CommandError("This installation has already been set up.");
    }
    // Read once, so all modules of one setup carry the same time.
    std::string now = support::now_iso();
    for (const auto& m : modules) store::enable_module(*conn, m, now);
    tx.commit();
    return to_json(modules);
  });

  registry.add_pooled("enable_additional_module", [](CommandContext& ctx) {
    std::string m = known_module(ctx.str("module"));
    auto conn = ctx.pool().acquire();
    store::enable_module(*conn, m, support::now_iso());
    return to_json(store::list_enabled_modules(*conn));
  });

  registry.add_pooled("disable_module", [](CommandContext& ctx) {
    std::string m = known_module(ctx.str("module"));
    auto conn = ctx.pool().acquire();
    // Check and delete in one write transaction: two disables at once must never leave the
    // installation with no module.
    db::Transaction tx(*conn);
    auto list = store::list_enabled_modules(*conn);
    // Tested before the last-module rule: with only lab enabled, disabling pharmacy returns the
    // unchanged list, while disabling lab is refused.
    if (std::find(list.begin(), list.end(), m) == list.end()) {
      tx.commit();
      return to_json(list);
    }
    if (list.size() == 1) {
      throw CommandError("At least one module must stay enabled on this installation.");
    }
    store::disable_module(*conn, m);
    // Read again before the commit, so the reply is the list as this call left it.
    auto after = store::list_enabled_modules(*conn);
    tx.commit();
    return to_json(after);
  });

  registry.add_pooled("login", [](CommandContext& ctx) {
    std::string username = ctx.str("username");
    auto conn = ctx.pool().acquire();
    // Existence is checked first, so an unknown name gets its own error and not the one for a
    // disabled module.
    if (!store::module_user_exists(*conn, username)) {
      throw CommandError("Unknown module");
    }
    if (!store::is_module_enabled(*conn, username)) {
      throw CommandError(fmt::format("The '{}' module isn't enabled on this installation.",
                                     support::clip_for_message(username)));
    }
    Json user;
    user["username"] = username;
    return user;
  });
}

}  // namespace kalvix::commands
