// The built user interface, embedded in the program at build time.
#pragma once

#include <string_view>

namespace kalvix::platform {

// One built UI file: its plain bytes and the compressed forms stored at build time (empty when
// compressing did not make it smaller), with one validator for all of its forms.
struct UiAsset {
  std::string_view path;
  std::string_view identity;
  std::string_view brotli;
  std::string_view gzip;
  std::string_view etag;  // W/"<hash of the plain bytes>"
};

// The file by its path relative to the build output; nullptr when there is no such file.
const UiAsset* find_ui_asset_entry(std::string_view path);
// Contents of a built UI file by its path relative to the build output ("index.html",
// "assets/index-1234.js"); nullptr when there is no such file.
const std::string_view* find_ui_asset(std::string_view path);
bool ui_assets_present();
std::string_view mime_type_for(std::string_view path);

}  // namespace kalvix::platform
