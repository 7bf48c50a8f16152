// The command convention: one JSON object of camelCase arguments in, one JSON value or one
// error text out.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace kalvix::app {

using Json = nlohmann::ordered_json;

// A refusal whose text the user sees unchanged.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class App;

// How the bridge names a JSON value in its type errors ("string \"x\"", "integer `3`", ...), for
// handlers that read nested values themselves.
std::string describe_json_value(const Json& v);

// Arguments nest objects and arrays a few levels at most; far deeper ones (a page or process
// sending 100,000 levels) would exhaust the stack of code that walks them recursively, so they
// are refused before they are parsed.
inline constexpr int kMaxArgsNesting = 64;
// Whether a JSON text opens more than `limit` objects or arrays inside each other (a quick scan
// of the text; strings are skipped).
bool json_nesting_exceeds(std::string_view text, int limit = kMaxArgsNesting);
// The refusal text for such arguments.
std::string args_too_deep_text(const std::string& command);
// "Command {} not found", with the name cut short when it is huge.
std::string command_not_found_text(std::string_view name);

// What a handler receives: the host-injected values and the page's arguments.
class CommandContext {
 public:
  CommandContext(App& app, std::string command, const Json& args, db::PoolPtr pool)
      : app_(app), command_(std::move(command)), args_(args), pool_(std::move(pool)) {}

  App& app() const { return app_; }
  const std::string& command() const { return command_; }
  const Json& args() const { return args_; }
  // The shared database pool; only set for commands registered as needing it.
  db::Pool& pool() const { return *pool_; }
  const db::PoolPtr& pool_ptr() const { return pool_; }
  const std::string& window() const { return window_; }

  // Argument readers with the bridge's texts. A key that is absent or null is "not given" for
  // optional readers and a missing required key for required ones.
  std::string str(const char* key) const;
  std::optional<std::string> opt_str(const char* key) const;
  std::int64_t i64(const char* key) const;
  std::optional<std::int64_t> opt_i64(const char* key) const;
  double f64(const char* key) const;
  std::optional<double> opt_f64(const char* key) const;
  bool boolean(const char* key) const;
  std::optional<bool> opt_bool(const char* key) const;
  // A file path given as text. A NUL character would silently cut the path short where the
  // operating system reads it, so a text holding one is refused with the invalid-args text.
  std::string path_text(const char* key) const;
  std::optional<std::string> opt_path_text(const char* key) const;
  std::vector<std::string> str_list(const char* key) const;  // an array of texts, required
  const Json& value(const char* key) const;                  // any JSON, required
  std::optional<Json> opt_value(const char* key) const;
  // Converts with nlohmann's reader; errors get the invalid-args text.
  template <class T>
  T get(const char* key) const {
    const Json& v = value(key);
    try {
      return v.get<T>();
    } catch (const std::exception& e) {
      throw invalid(key, e.what());
    }
  }

  [[noreturn]] void missing(const char* key) const;
  // The key's value as sent (null included); a missing key fails.
  const Json& present(const char* key) const;
  CommandError invalid(const char* key, const std::string& reason) const;

 private:
  App& app_;
  std::string command_;
  const Json& args_;
  db::PoolPtr pool_;
  std::string window_ = "main";
};

// Fields of an object inside an argument (a command's `input`), read with the JSON reader's
// texts: "missing field `x`", "invalid type: integer `5`, expected a string". Every failure is
// the invalid-args error of the argument that holds the object.
class ObjectArg {
 public:
  // Refuses a value that is not an object ("expected struct <type_name>").
  ObjectArg(const CommandContext& ctx, const char* arg, const Json& value, const char* type_name);

  std::string str(const char* key) const;
  std::optional<std::string> opt_str(const char* key) const;
  bool boolean(const char* key) const;
  std::int64_t i64(const char* key) const;
  std::optional<std::int64_t> opt_i64(const char* key) const;
  double f64(const char* key) const;
  std::optional<double> opt_f64(const char* key) const;
  // The field as sent (null when absent).
  const Json& raw(const char* key) const;
  // The field as sent; a missing field fails.
  const Json& value(const char* key) const;

 private:
  [[noreturn]] void fail(const std::string& reason) const;
  const Json* find(const char* key) const;
  const CommandContext& ctx_;
  const char* arg_;
  const Json& value_;
};

}  // namespace kalvix::app
