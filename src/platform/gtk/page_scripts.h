// Scripts the desktop program runs inside its page.
#pragma once

#include <string>
#include <string_view>

namespace kalvix::platform::gtk {

// Name of the script message channel of the bridge, and of the test channel.
inline constexpr const char* kBridgeChannel = "kalvix";
inline constexpr const char* kSmokeChannel = "kalvixSmoke";

// Runs at document start in the app's own top frame: defines window.__KALVIX_NATIVE__
// ({invoke, host}, each returning a Promise), routes window.alert and window.confirm to the
// native dialogs, and, for smoke runs, defines window.__kalvixSmokeDone,
// window.__kalvixSmokeAnswer and window.__kalvixSmokeFile.
std::string bridge_start_script(std::string_view token, bool smoke);

// Evaluated before printing; answers a JSON text {size, margin, contentHeightMm}: the raw
// `size` and `margin` of the @page rule that applies last, and the height of what will print.
const char* page_rule_script();

}  // namespace kalvix::platform::gtk
