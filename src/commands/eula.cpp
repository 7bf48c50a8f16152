#include "commands/eula.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

#include "app/app.h"
#include "support/files.h"
#include "support/ids.h"
#include "support/log.h"
#include "support/unicode.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;

namespace {

std::filesystem::path acceptance_path(app::App& app) {
  auto dir = app.host().app_data_dir();
  if (!dir) throw CommandError("the application data directory is unknown");
  support::create_private_dirs(*dir);
  return *dir / "eula_acceptance.json";
}

// A record holds five short fields; a later version may add a few more.
constexpr std::uint64_t kLargestRecord = 64 * 1024;

// A stable identifier of this computer's installation that does not reveal the machine id.
std::optional<std::string> installation_id() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  if (!in || !std::getline(in, id) || id.empty()) return std::nullopt;
  std::string input = "com.brivost.kalvix-lite:" + id;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(input.data(), input.size(), md, &len, EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  std::string hex;
  for (unsigned i = 0; i < 16 && i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

}  // namespace

std::optional<EulaAcceptance> parse_eula_acceptance(const std::string& text, std::string& error) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
  if (!j.is_object()) {
    error = "invalid type: expected struct EulaAcceptance";
    return std::nullopt;
  }
  EulaAcceptance r;
  auto text_field = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end()) {
      error = fmt::format("missing field `{}`", key);
      return false;
    }
    if (!it->is_string()) {
      error = fmt::format("invalid type for field `{}`: expected a string", key);
      return false;
    }
    out = it->get<std::string>();
    return true;
  };
  if (!text_field("eulaVersion", r.eula_version) || !text_field("acceptedAt", r.accepted_at) ||
      !text_field("appVersion", r.app_version)) {
    return std::nullopt;
  }
  if (auto it = j.find("installationId"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) {
      error = "invalid type for field `installationId`: expected a string";
      return std::nullopt;
    }
    r.installation_id = it->get<std::string>();
  }
  auto acc = j.find("accepted");
  if (acc == j.end()) {
    error = "missing field `accepted`";
    return std::nullopt;
  }
  if (!acc->is_boolean()) {
    error = "invalid type for field `accepted`: expected a boolean";
    return std::nullopt;
  }
  r.accepted = acc->get<bool>();
  return r;
}

Json eula_acceptance_json(const EulaAcceptance& r) {
  Json j;
  j["eulaVersion"] = r.eula_version;
  j["acceptedAt"] = r.accepted_at;
  j["appVersion"] = r.app_version;
  j["installationId"] = r.installation_id ? Json(*r.installation_id) : Json(nullptr);
  j["accepted"] = r.accepted;
  return j;
}

void register_eula_commands(app::Registry& registry) {
  registry.add_main("get_eula_acceptance", [](CommandContext& ctx) -> Json {
    std::filesystem::path path;
    try {
      path = acceptance_path(ctx.app());
    } catch (const std::exception& e) {
      support::log("EULA: acceptance directory unavailable: {}", e.what());
      return nullptr;
    }
    // Read once from the file opened, without waiting: this runs on the window's thread at
    // every start, and anything but a plain file at the name (a pipe) must not hold it.
    std::string text;
    try {
      support::FileToRead record(path);
      // Read whole only when it is as small as a record is: a file of gigabytes at the name
      // would otherwise hold the window and fill the memory at every start.
      if (record.size() > kLargestRecord) {
        throw support::FileError("it is " + support::size_text(record.size()) +
                                 ", more than an acceptance record ever holds (" +
                                 support::size_text(kLargestRecord) + ")");
      }
      text = record.read_all();
    } catch (const support::NoFileThere&) {
      return nullptr;
    } catch (const support::FileError& e) {
      support::log("EULA: acceptance record unreadable: {}", e.what());
      return nullptr;
    }
    std::string error;
    auto rec = parse_eula_acceptance(text, error);
    if (!rec) {
      support::log("EULA: acceptance record is malformed, re-prompting: {}", error);
      return nullptr;
    }
    return eula_acceptance_json(*rec);
  });

  registry.add_async("record_eula_acceptance", [](CommandContext& ctx) {
    std::string version = ctx.str("eulaVersion");
    if (app::trimmed(version).empty()) {
      throw CommandError("A EULA version is required to record acceptance.");
    }
    // Kept as sent, and held to the rule of every stored text: the record is read back at
    // every start.
    version = app::within_limit(std::move(version), support::TextKind::name, "EULA version");
    EulaAcceptance rec;
    rec.eula_version = version;
    rec.accepted_at = support::now_iso();
    rec.app_version = ctx.app().config().version;
    rec.installation_id = installation_id();
    rec.accepted = true;
    std::filesystem::path path;
    try {
      path = acceptance_path(ctx.app());
    } catch (const std::exception& e) {
      throw CommandError(e.what());
    }
    std::string body = eula_acceptance_json(rec).dump(2);
    try {
      // Whole and on the disk before it counts: a crash right after accepting must not leave
      // a half-written record that asks the user again, or worse, cannot be read.
      support::write_file_atomically(path, body, 0600);
    } catch (const support::FileError& e) {
      throw CommandError(
          fmt::format("The agreement could not be saved to this computer. {}", e.what()));
    }
    return eula_acceptance_json(rec);
  });
}

}  // namespace kalvix::commands
