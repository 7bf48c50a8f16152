// The built user interface, embedded in the program at build time.
#pragma once

#include <string_view>

namespace kalvix::platform {

// Contents of a built UI file by its path relative to the build output ("index.html",
// "assets/index-1234.js"); nullptr when there is no such file.
const std::string_view* find_ui_asset(std::string_view path);
bool ui_assets_present();
std::string_view mime_type_for(std::string_view path);

}  // namespace kalvix::platform
