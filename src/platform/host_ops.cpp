/*
 * Maps operation names sent by the page to calls on the application's Host. HostOps::run finds the
 * handler, turns the argument text into a JSON object and wraps the result; an exception from the
 * handler becomes a failed answer with its text. Handlers replace missing or wrongly typed
 * arguments with defaults, but refuse paths and addresses containing a NUL. The file dialog
 * handlers first ask whether the host's dialogs reach a person, and otherwise return a request for
 * the page to ask for the path.
 */
#include "platform/host_ops.h"

#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "platform/path_field.h"

namespace kalvix::platform {

using app::Json;

namespace {

// A missing key gives an empty string, and a value that is not a string gives its JSON text: 12
// becomes "12" and null becomes "null".
std::string text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// A path or address handed to the system: a NUL character would cut it short there, so that
// another file or address than the one given would be used.
std::string whole_text_arg(const Json& args, const char* key, const std::string& op) {
  std::string text = text_arg(args, key);
  if (text.find('\0') != std::string::npos) {
    throw app::CommandError("invalid args `" + std::string(key) + "` for command `" + op +
                            "`: a path cannot contain a NUL character");
  }
  return text;
}

// Fields of the wrong type are skipped and keep their defaults; a NUL in defaultPath throws
// instead.
FileDialogOptions dialog_options(const Json& args, const std::string& op) {
  FileDialogOptions o;
  if (auto it = args.find("title"); it != args.end() && it->is_string()) o.title = *it;
  if (auto it = args.find("defaultPath"); it != args.end() && it->is_string()) {
    o.default_path = whole_text_arg(args, "defaultPath", op);
  }
  if (auto it = args.find("multiple"); it != args.end() && it->is_boolean()) o.multiple = *it;
  if (auto it = args.find("filters"); it != args.end() && it->is_array()) {
    for (const auto& f : *it) {
      FileFilter ff;
      // Indexing a const JSON object requires the key to exist, so contains comes first. It is
      // also false for an entry that is not an object, which then adds an empty filter.
      if (f.contains("name") && f["name"].is_string()) ff.name = f["name"];
      if (f.contains("extensions") && f["extensions"].is_array()) {
        for (const auto& e : f["extensions"]) {
          if (e.is_string()) ff.extensions.push_back(e);
        }
      }
      o.filters.push_back(std::move(ff));
    }
  }
  return o;
}

}  // namespace

app::Answer HostOps::run(app::App& app, const std::string& op, const std::string& args_json) const {
  auto it = ops_.find(op);
  if (it == ops_.end()) return {false, app::command_not_found_text(op)};
  // Nesting is measured on the raw text, before a value is built from it.
  if (app::json_nesting_exceeds(args_json)) return {false, app::args_too_deep_text(op)};
  // The last argument turns parse exceptions off: broken text yields a discarded value, which
  // matters because this line is outside the try block.
  Json args = args_json.empty() ? Json::object() : Json::parse(args_json, nullptr, false);
  // Broken text and values such as [1] or 5 are treated like {}, so handlers can count on an
  // object.
  if (args.is_discarded() || !args.is_object()) args = Json::object();
  try {
    // dump stays inside the try because it throws on strings that are not valid UTF-8, which a
    // file name can be; the page then gets a failed answer.
    return {true, it->second(app, args).dump()};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

HostOps default_host_ops() {
  HostOps ops;
  ops.add("app_version", [](app::App& app, const Json&) { return Json(app.config().version); });
  ops.add("exit", [](app::App& app, const Json& args) -> Json {
    // Stays 0 when the code is missing or not an integer, such as "2" or 1.5.
    int code = 0;
    if (auto it = args.find("code"); it != args.end() && it->is_number_integer()) code = *it;
    app.host().exit(code);
    return nullptr;
  });
  ops.add("relaunch", [](app::App& app, const Json&) -> Json {
    app.host().relaunch();
    return nullptr;
  });
  ops.add("open_url", [](app::App& app, const Json& args) -> Json {
    std::string url = whole_text_arg(args, "url", "open_url");
    // Only web addresses leave the program; anything else could start a local handler.
    if (url.rfind("https://", 0) != 0)
      throw app::CommandError("Only https addresses can be opened.");
    if (auto err = app.host().open_url(url)) throw app::CommandError(*err);
    return nullptr;
  });
  ops.add("reveal_path", [](app::App& app, const Json& args) -> Json {
    if (auto err = app.host().reveal_path(whole_text_arg(args, "path", "reveal_path"))) {
      throw app::CommandError(*err);
    }
    return nullptr;
  });
  ops.add("message", [](app::App& app, const Json& args) -> Json {
    app.host().message(text_arg(args, "text"));
    return nullptr;
  });
  ops.add("confirm", [](app::App& app, const Json& args) {
    return Json(app.host().confirm(text_arg(args, "text")));
  });
  ops.add("open_file_dialog", [](app::App& app, const Json& args) -> Json {
    auto opts = dialog_options(args, "open_file_dialog");
    if (!app.host().has_file_dialogs()) return path_field_request(app.host(), opts, false);
    auto paths = app.host().open_file_dialog(opts);
    // A cancelled dialog and an empty selection both answer null. Otherwise the shape follows the
    // request: with multiple set, even one chosen file comes back as an array.
    if (!paths || paths->empty()) return nullptr;
    if (opts.multiple) return Json(*paths);
    return Json(paths->front());
  });
  ops.add("save_file_dialog", [](app::App& app, const Json& args) -> Json {
    auto opts = dialog_options(args, "save_file_dialog");
    if (!app.host().has_file_dialogs()) return path_field_request(app.host(), opts, true);
    auto path = app.host().save_file_dialog(opts);
    if (!path) return nullptr;
    return Json(*path);
  });
  // Where the page asks for a path itself (the browser mode), it asks before it has a file
  // replaced, as a save dialog does: whether anything (a file, a folder, a link) already has
  // the name. Only a full path names a file for certain.
  ops.add("path_exists", [](app::App&, const Json& args) -> Json {
    std::filesystem::path path(whole_text_arg(args, "path", "path_exists"));
    std::error_code ec;
    // A relative path answers false without a look at the disk. symlink_status does not follow
    // links, so a link whose target is gone still counts as taking the name.
    return Json(path.is_absolute() &&
                std::filesystem::exists(std::filesystem::symlink_status(path, ec)));
  });
  // add overwrites an entry of the same name, so operations registered here would replace those
  // above.
  register_update_host_ops(ops);
  return ops;
}

}  // namespace kalvix::platform
