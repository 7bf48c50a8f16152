/*
 * Builds the reply that makes the page ask for a path itself, suggesting the absolute default if
 * one was given and otherwise a place in the Desktop or home folder.
 */
#include "platform/path_field.h"

#include <system_error>

namespace kalvix::platform {

namespace fs = std::filesystem;

namespace {

// The Desktop when there is one, else the home folder; empty when neither is known.
fs::path starting_folder(Host& host) {
  auto home = host.home_dir();
  if (!home) return {};
  std::error_code ec;
  fs::path desktop = *home / "Desktop";
  if (fs::is_directory(desktop, ec)) return desktop;
  return *home;
}

}  // namespace

app::Json path_field_request(Host& host, const FileDialogOptions& options, bool save) {
  std::string suggested;
  fs::path given = options.default_path.value_or(fs::path());
  if (given.is_absolute()) {
    suggested = given.string();
  } else {
    fs::path folder = starting_folder(host);
    if (save && !given.empty()) {
      // Just the last part of a relative path is used: "a/b.csv" suggests b.csv in the starting
      // folder.
      suggested = folder.empty() ? given.filename().string() : (folder / given.filename()).string();
    } else if (!folder.empty()) {
      // Joining an empty name adds the closing separator, marking the suggestion as a folder.
      suggested = (folder / "").string();
    }
  }
  app::Json out = app::Json::object();
  out["typePath"] = true;
  out["defaultPath"] = suggested;
  return out;
}

}  // namespace kalvix::platform
