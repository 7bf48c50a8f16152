// Files the user chose on this computer, as the page names them. A file written there goes
// through app::ChosenFile (app/chosen_file.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/command.h"
#include "support/unicode.h"

namespace kalvix::commands {

// The path given as `key`, which must name the file by its full path: a relative one would be
// read against whatever folder the program was started in, a place the user cannot see ("~" is
// the shell's, not the system's, so "~/x.db" is relative too). Any other path, the empty text
// included, is refused with `refusal`, before anything is written or read.
inline std::string full_path_arg(const app::CommandContext& ctx, const char* key,
                                 const char* refusal) {
  std::string text = ctx.path_text(key);
  if (!std::filesystem::path(text).is_absolute()) throw app::CommandError(refusal);
  return text;
}

// The same for a path that may be left out (absent or null).
inline std::optional<std::string> opt_full_path_arg(const app::CommandContext& ctx, const char* key,
                                                    const char* refusal) {
  if (!ctx.opt_path_text(key)) return std::nullopt;
  return full_path_arg(ctx, key, refusal);
}

// The chosen file's name as the user sees it in a sentence (the whole path when it ends in a
// folder's "/").
inline std::string chosen_file_name(const std::filesystem::path& chosen) {
  std::string name = chosen.filename().string();
  return support::lossy_utf8(name.empty() ? chosen.string() : name);
}

}  // namespace kalvix::commands
