/*
 * Checks the messages a page sends and turns them into requests, writes answers back as a script,
 * and decides which URLs belong to the application. A message goes through the nesting test, the
 * parser, the token comparison and the field checks in that order. Failing one of the last three
 * gives no request, while excessive nesting alone gives a request that carries a refusal, so its
 * id can still be answered. The URL tests share one normalised form of the origin.
 */
#include "platform/gtk/bridge_protocol.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <random>

#include "support/random.h"

namespace kalvix::platform::gtk {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Gives a quoted literal in pure ASCII, so quotes, line breaks and U+2028 are all escaped; invalid
// UTF-8 is replaced where dump would otherwise throw.
std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme = lower(url.substr(0, colon));
  if (!std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      })) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User info never names the origin; a URL carrying it is not one of ours.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  if (authority.empty()) return std::nullopt;
  std::string host_port = lower(authority);
  if (scheme == "http" && host_port.size() > 3 && host_port.ends_with(":80")) {
    host_port.resize(host_port.size() - 3);
  } else if (scheme == "https" && host_port.size() > 4 && host_port.ends_with(":443")) {
    host_port.resize(host_port.size() - 4);
  }
  return scheme + "://" + host_port;
}

bool is_app_url(std::string_view url, bool dev_server) {
  auto origin = origin_of(url);
  if (!origin) return false;
  // Whole origins are compared, so a host that merely begins like the application's does not
  // match.
  if (*origin == kAppOrigin) return true;
  return dev_server && *origin == kDevOrigin;
}

bool is_https_url(std::string_view url) {
  auto origin = origin_of(url);
  return origin && origin->starts_with("https://") && origin->size() > 8;
}

std::optional<BridgeRequest> parse_bridge_message(std::string_view text, std::string_view token) {
  // Arguments nested too deeply are not built at all (writing them out again for the registry
  // would recurse once per level): only the message's own fields are kept, and the request is
  // answered with the registry's refusal.
  const bool too_deep = app::json_nesting_exceeds(text, app::kMaxArgsNesting + 1);
  // Depth 0 is the message object itself. Objects and arrays inside it are dropped, while plain
  // values such as the id and the token are kept.
  nlohmann::json::parser_callback_t shallow_only =
      [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        return depth == 0 || (event != nlohmann::json::parse_event_t::object_start &&
                              event != nlohmann::json::parse_event_t::array_start);
      };
  auto msg = nlohmann::json::parse(text, too_deep ? shallow_only : nullptr,
                                   /*allow_exceptions=*/false);
  // A syntax error yields a discarded value, not an exception, and this test turns it away too.
  if (!msg.is_object()) return std::nullopt;
  auto field = [&](const char* key) -> const nlohmann::json* {
    auto it = msg.find(key);
    return it == msg.end() ? nullptr : &*it;
  };
  const auto* tok = field("token");
  // With an empty expected token, a message carrying an empty string would otherwise match.
  if (!tok || !tok->is_string() || token.empty()) return std::nullopt;
  const std::string& given = tok->get_ref<const std::string&>();
  // Compare without an early exit so the token cannot be guessed a byte at a time.
  if (given.size() != token.size()) return std::nullopt;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    // Differing bits pile up: 'a' against 'c' leaves 2, and later equal bytes cannot clear it.
    diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  if (diff != 0) return std::nullopt;

  const auto* id = field("id");
  const auto* kind = field("kind");
  const auto* name = field("name");
  if (!id || !id->is_string() || !kind || !kind->is_string() || !name || !name->is_string()) {
    return std::nullopt;
  }
  BridgeRequest req;
  req.id = id->get<std::string>();
  if (req.id.empty()) return std::nullopt;
  const std::string& k = kind->get_ref<const std::string&>();
  if (k == "invoke") {
    req.kind = RequestKind::kInvoke;
  } else if (k == "host") {
    req.kind = RequestKind::kHost;
  } else {
    return std::nullopt;
  }
  req.name = name->get<std::string>();
  // This comes after the id, kind and name are checked, so the refusal can name the call. The "{}"
  // is only a placeholder; a set refusal is what tells this request from one without arguments.
  if (too_deep) {
    req.refusal = app::args_too_deep_text(req.name);
    req.args_json = "{}";
    return req;
  }
  const auto* args = field("args");
  // Missing and null arguments both become an empty object; any other JSON type is passed on as it
  // came.
  if (!args || args->is_null()) {
    req.args_json = "{}";
  } else {
    req.args_json = args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return req;
}

// The body travels as a string literal, not as a script value, so the page receives its text. The
// leading test makes the script do nothing when the page has not defined the function.
std::string settle_script(const std::string& id, const app::Answer& answer) {
  std::string script = "window.__kalvixBridgeSettle && window.__kalvixBridgeSettle(";
  script += js_string(id);
  script += answer.ok ? ", true, " : ", false, ";
  script += js_string(answer.body);
  script += ");";
  return script;
}

std::string random_token() { return support::random_hex(24); }

}  // namespace kalvix::platform::gtk
