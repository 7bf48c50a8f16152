// The file a print writes when the chosen printer is GTK's "Print to File": the print dialog lets
// the user name any file there, the database's own included, and asks only before replacing it.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/chosen_file.h"

namespace kalvix::platform::gtk {

// The print settings that say where a file printer writes, as plain text ("" when unset).
struct PrintOutput {
  bool to_file = false;  // the chosen printer writes a file rather than to paper
  std::string uri;       // the chosen file ("output-uri")
  std::string dir;       // without a URI: the folder ("output-dir")
  std::string basename;  // without a URI: the name before the extension ("output-basename")
  std::string format;    // "pdf", "ps" or "svg" ("output-file-format")
  std::filesystem::path fallback_dir;  // without a URI or folder: the Documents folder
};

// The file the printer writes, worked out as GTK's file printer does; nullopt when it writes none
// on this computer (a printer that prints on paper, a URI that is not a local file, a folder that
// is not a full path).
std::optional<std::filesystem::path> print_output_path(const PrintOutput& out);

// The sentence that refuses the print when the file it writes is the database, one of its
// companions or the pre-restore copy (`app::database_file_refusal`); nullopt otherwise.
std::optional<std::string> print_output_refusal(const std::filesystem::path& db_path,
                                                const PrintOutput& out);

// The file a print to `path` (the dialog's, which asked before replacing one) goes through:
// refused as one of the database's own, else begun in its folder, held open, for GTK's file
// printer to write at its toolkit_path(); moved into place once the print has ended. Throws
// support::FileError (app::OwnFileRefusal for the database's own).
std::unique_ptr<app::ChosenFile> begin_print_file(const std::filesystem::path& db_path,
                                                  const std::filesystem::path& path);

// What a print with `settings` on a printer that writes files (`to_file`) names, read from the
// settings; the fallback folder is the user's Documents folder, else the current one, as GTK's.
PrintOutput print_output_of(GtkPrintSettings* settings, bool to_file);

}  // namespace kalvix::platform::gtk
