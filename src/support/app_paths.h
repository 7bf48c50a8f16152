// Where this user's installation keeps its files.
#pragma once

#include <filesystem>
#include <optional>

namespace kalvix::support {

// $XDG_DATA_HOME/com.brivost.kalvix-lite (an absolute XDG_DATA_HOME only), else
// ~/.local/share/com.brivost.kalvix-lite; nullopt when neither is known. Not created here.
std::optional<std::filesystem::path> default_app_data_dir();

}  // namespace kalvix::support
