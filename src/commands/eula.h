// The record of the user's acceptance of the licence agreement, kept as a small JSON file in
// the application data directory (so it exists even when the database does not open).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/registry.h"

namespace kalvix::commands {

struct EulaAcceptance {
  std::string eula_version;
  std::string accepted_at;
  std::string app_version;
  std::optional<std::string> installation_id;
  bool accepted = true;
};

// Parses a record; on failure returns nullopt and sets error to the reader's message.
std::optional<EulaAcceptance> parse_eula_acceptance(const std::string& text, std::string& error);
app::Json eula_acceptance_json(const EulaAcceptance& r);

// get_eula_acceptance (main thread), record_eula_acceptance
void register_eula_commands(app::Registry& registry);

}  // namespace kalvix::commands
