// The page's file dialogs where the host has none (the browser mode): the `save_file_dialog`
// and `open_file_dialog` operations answer a request for a path field instead of a path, with
// a full path to start from. The server and the browser are on one computer, so a typed path
// names the same file for both.
#pragma once

#include "app/command.h"
#include "platform/host.h"

namespace kalvix::platform {

// {"typePath": true, "defaultPath": P}: P is the suggested file (save) in the user's Desktop
// folder, else the home folder, or that folder itself with a trailing "/" (open). A suggested
// path that is already absolute is kept.
app::Json path_field_request(Host& host, const FileDialogOptions& options, bool save);

}  // namespace kalvix::platform
