/*
 * Decides the path and name questions of a page's download without any GTK calls. Each function
 * works from its arguments alone, apart from the folder checks, which ask the file system.
 */
#include "platform/gtk/downloads.h"

#include <cctype>
#include <system_error>

#include "platform/gtk/bridge_protocol.h"

namespace kalvix::platform::gtk {

namespace fs = std::filesystem;

fs::path download_start_folder(const std::vector<std::optional<fs::path>>& candidates,
                               const std::optional<fs::path>& home) {
  std::error_code ec;
  for (const auto& c : candidates) {
    // With the error code form, a folder that cannot be examined counts as missing and the next
    // one is tried.
    if (c && !c->empty() && fs::is_directory(*c, ec)) return *c;
  }
  if (home && !home->empty()) {
    for (const char* name : {"Downloads", "Desktop"}) {
      if (fs::is_directory(*home / name, ec)) return *home / name;
    }
    return *home;
  }
  return {};
}

std::string safe_download_name(std::string_view suggested) {
  // Only the last part of a path-like name; both separators, since pages write either.
  auto cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  for (char c : suggested) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    name += c;
  }
  // No leading or trailing blanks, and no hidden file made by a leading dot.
  auto b = name.find_first_not_of(" .");
  auto e = name.find_last_not_of(' ');
  // "../.notes" is cut to ".notes" and becomes "notes"; ".." leaves nothing, so the result is
  // "download".
  name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
  return name.empty() ? "download" : name;
}

std::string download_extension(std::string_view name) {
  auto dot = name.rfind('.');
  // ".csv" and "report." have no extension; "a.tar.gz" gives "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string ext(name.substr(dot + 1));
  for (char c : ext) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  }
  return ext;
}

bool is_app_download(std::string_view uri, bool dev_server) {
  // A blob address carries its page's origin after the prefix, so the rest is judged like a plain
  // address.
  if (uri.starts_with("blob:")) uri.remove_prefix(5);
  return is_app_url(uri, dev_server);
}

}  // namespace kalvix::platform::gtk
