// Operations of the host services that the page may call besides the commands (application
// version, dialogs, opener, process, updates). They never reach the command registry.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "app/command.h"
#include "app/registry.h"

namespace kalvix::platform {

using HostOpFn = std::function<app::Json(app::App&, const app::Json& args)>;

class HostOps {
 public:
  void add(const std::string& op, HostOpFn fn) { ops_[op] = std::move(fn); }
  bool contains(const std::string& op) const { return ops_.count(op) != 0; }
  // Runs the operation on the calling thread (dialogs block until answered).
  app::Answer run(app::App& app, const std::string& op, const std::string& args_json) const;

 private:
  std::map<std::string, HostOpFn> ops_;
};

// app_version, exit, relaunch, open_url, reveal_path, message, confirm, open_file_dialog,
// save_file_dialog, path_exists, and the update operations.
HostOps default_host_ops();

// update_check, update_download, update_progress, update_install.
void register_update_host_ops(HostOps& ops);

}  // namespace kalvix::platform
