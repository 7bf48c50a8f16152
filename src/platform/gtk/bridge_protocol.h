// The wire rules of the page bridge: what a page message must look like, which origins may
// send one, and the script that hands an answer back to the page. Kept free of GTK so the
// rules can be checked on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/registry.h"

namespace kalvix::platform::gtk {

// The app's own origin when the UI is served by the program itself.
inline constexpr std::string_view kAppScheme = "kalvix";
inline constexpr std::string_view kAppOrigin = "kalvix://app";
// The UI development server of debug builds.
inline constexpr std::string_view kDevOrigin = "http://localhost:1420";
inline constexpr std::string_view kDevIndexUrl = "http://localhost:1420/";

enum class RequestKind { kInvoke, kHost };

struct BridgeRequest {
  std::string id;
  RequestKind kind = RequestKind::kInvoke;
  std::string name;
  std::string args_json;  // always a JSON object's text
  // Set when the request is answered with this text without running anything (arguments
  // nested too deeply to be read safely).
  std::optional<std::string> refusal;
};

// "scheme://host[:port]" of an absolute URL, scheme and host lower-cased and the default port
// of http/https dropped; nullopt for URLs without an authority (about:, data:, blob:...).
std::optional<std::string> origin_of(std::string_view url);

// True when the URL belongs to the app: its own scheme, or the development server when
// dev_server is set.
bool is_app_url(std::string_view url, bool dev_server);

// True for an absolute https URL with a host.
bool is_https_url(std::string_view url);

// Reads one message of the page script. nullopt when it is malformed or does not carry the
// per-process token that only the app's own pages receive.
std::optional<BridgeRequest> parse_bridge_message(std::string_view text, std::string_view token);

// The script that settles the page's pending call `id` with the answer. Every piece of text
// goes in as a JSON string literal with non-ASCII escaped, so nothing in an answer can break
// out of the script.
std::string settle_script(const std::string& id, const app::Answer& answer);

// Random hex text for the bridge token.
std::string random_token();

}  // namespace kalvix::platform::gtk
