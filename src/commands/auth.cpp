#include "commands/auth.h"

#include <fmt/format.h>

#include <algorithm>
#include <cwctype>
#include <locale>

#include "app/command.h"
#include "support/ids.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;

namespace {

const char* const kModules[] = {"reception", "pharmacy", "lab", "reports"};

std::u32string decode_utf8(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int len;
    if (c < 0x80) cp = c, len = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, len = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, len = 3;
    else if ((c >> 3) == 30) cp = c & 0x07, len = 4;
    else cp = 0xFFFD, len = 1;
    if (i + len > s.size()) {
      out.push_back(0xFFFD);
      break;
    }
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string encode_utf8(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

char32_t to_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  static const std::locale loc = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (...) {
      return std::locale::classic();
    }
  }();
  return static_cast<char32_t>(std::tolower(static_cast<wchar_t>(c), loc));
}

bool is_known(const std::string& m) {
  return std::any_of(std::begin(kModules), std::end(kModules), [&](const char* k) { return m == k; });
}

std::string known_module(const std::string& text) {
  std::string m = normalize_module(text);
  if (!is_known(m)) throw CommandError(fmt::format("'{}' is not a valid module", m));
  return m;
}

std::vector<std::string> enabled_on(db::Connection& conn) {
  std::vector<std::string> out;
  for (const auto& row :
       conn.fetch_all("SELECT module FROM installation_modules ORDER BY enabled_at, rowid")) {
    out.push_back(row[0].as_text());
  }
  return out;
}

Json to_json(const std::vector<std::string>& v) {
  Json a = Json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

}  // namespace

std::string normalize_module(const std::string& text) {
  auto s = decode_utf8(text);
  std::size_t b = 0, e = s.size();
  while (b < e && is_unicode_space(s[b])) ++b;
  while (e > b && is_unicode_space(s[e - 1])) --e;
  std::u32string t = s.substr(b, e - b);
  for (auto& c : t) c = to_lower(c);
  return encode_utf8(t);
}

std::vector<std::string> get_enabled_modules_for(db::Pool& pool) {
  auto conn = pool.acquire();
  return enabled_on(*conn);
}

void register_auth_commands(app::Registry& registry) {
  registry.add_pooled("get_enabled_modules", [](CommandContext& ctx) {
    return to_json(get_enabled_modules_for(ctx.pool()));
  });

  registry.add_pooled("setup_installation_modules", [](CommandContext& ctx) {
    auto raw = ctx.get<std::vector<std::string>>("modules");
    std::vector<std::string> modules;
    for (const auto& r : raw) {
      std::string m = known_module(r);
      if (std::find(modules.begin(), modules.end(), m) == modules.end()) modules.push_back(m);
    }
    if (modules.empty()) throw CommandError("Select at least one module");
    auto conn = ctx.pool().acquire();
    // The emptiness check runs inside the write transaction so two first-run setups cannot
    // both pass it.
    db::Transaction tx(*conn);
    if (conn->scalar("SELECT COUNT(*) FROM installation_modules").as_int() > 0) {
      throw CommandError("This installation has already been set up.");
    }
    std::string now = support::now_iso();
    for (const auto& m : modules) {
      conn->execute("INSERT INTO installation_modules (module, enabled_at) VALUES (?1, ?2)",
                    {m, now});
    }
    tx.commit();
    return to_json(modules);
  });

  registry.add_pooled("enable_additional_module", [](CommandContext& ctx) {
    std::string m = known_module(ctx.str("module"));
    auto conn = ctx.pool().acquire();
    if (!conn->fetch_optional("SELECT module FROM installation_modules WHERE module = ?1", {m})) {
      conn->execute(
          "INSERT INTO installation_modules (module, enabled_at) VALUES (?1, ?2) "
          "ON CONFLICT(module) DO NOTHING",
          {m, support::now_iso()});
    }
    return to_json(enabled_on(*conn));
  });

  registry.add_pooled("disable_module", [](CommandContext& ctx) {
    std::string m = known_module(ctx.str("module"));
    auto conn = ctx.pool().acquire();
    // Check and delete in one write transaction: two disables at once must never leave the
    // installation with no module.
    db::Transaction tx(*conn);
    auto list = enabled_on(*conn);
    if (std::find(list.begin(), list.end(), m) == list.end()) {
      tx.commit();
      return to_json(list);
    }
    if (list.size() == 1) {
      throw CommandError("At least one module must stay enabled on this installation.");
    }
    conn->execute("DELETE FROM installation_modules WHERE module = ?1", {m});
    auto after = enabled_on(*conn);
    tx.commit();
    return to_json(after);
  });

  registry.add_pooled("login", [](CommandContext& ctx) {
    std::string username = ctx.str("username");
    auto conn = ctx.pool().acquire();
    if (!conn->fetch_optional("SELECT username FROM users WHERE username = ?1", {username})) {
      throw CommandError("Unknown module");
    }
    if (!conn->fetch_optional("SELECT module FROM installation_modules WHERE module = ?1",
                              {username})) {
      throw CommandError(
          fmt::format("The '{}' module isn't enabled on this installation.", username));
    }
    Json user;
    user["username"] = username;
    return user;
  });
}

}  // namespace kalvix::commands
