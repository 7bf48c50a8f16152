// What the window does with a file the page downloads (a register saved as CSV): where the
// save dialog starts, the name it suggests, and which downloads the window takes at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix::platform::gtk {

// The first of the candidate folders that exists (the user's Downloads folder, then the
// Desktop, as the desktop's user folders name them, then those under the home folder), else
// the home folder itself; empty when none is known.
std::filesystem::path download_start_folder(
    const std::vector<std::optional<std::filesystem::path>>& candidates,
    const std::optional<std::filesystem::path>& home);

// The page's suggested file name as one plain file name: no folders, no control characters,
// not "." or ".."; "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// The extension of a file name without its dot ("csv"), or empty.
std::string download_extension(std::string_view name);

// Downloads come only from the app's own pages: files they make (blob:) or serve.
bool is_app_download(std::string_view uri, bool dev_server);

}  // namespace kalvix::platform::gtk
