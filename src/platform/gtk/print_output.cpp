#include "platform/gtk/print_output.h"

#include "app/database_files.h"

namespace kalvix::platform::gtk {

namespace fs = std::filesystem;

std::optional<fs::path> print_output_path(const PrintOutput& out) {
  if (!out.to_file) return std::nullopt;
  if (!out.uri.empty()) {
    // As GIO opens the URI to write it: a fragment is dropped, the host name ignored, and
    // %-escapes decoded; a URI of another kind is no file here.
    std::string uri = out.uri.substr(0, out.uri.find('#'));
    g_autofree char* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    return fs::path(path);
  }
  // The file printer's own name when no file was chosen: <folder>/<basename>.<format>.
  std::string extension = out.format == "ps" || out.format == "svg" ? out.format : "pdf";
  std::string name =
      (out.basename.empty() ? std::string("output") : out.basename) + "." + extension;
  fs::path folder = out.dir.empty() ? out.fallback_dir : fs::path(out.dir);
  // GTK makes a URI of the path, which only a full path becomes; the name is joined as text,
  // as GTK joins it, even when it starts with "/".
  if (!folder.is_absolute()) return std::nullopt;
  return fs::path(folder.string() + "/" + name);
}

std::optional<std::string> print_output_refusal(const fs::path& db_path, const PrintOutput& out) {
  std::optional<fs::path> path = print_output_path(out);
  if (!path) return std::nullopt;
  return app::database_file_refusal(db_path, *path);
}

std::unique_ptr<app::ChosenFile> begin_print_file(const fs::path& db_path, const fs::path& path) {
  auto file = std::make_unique<app::ChosenFile>(db_path, path, app::dialog_file_rules(path));
  file->begin();
  return file;
}

PrintOutput print_output_of(GtkPrintSettings* settings, bool to_file) {
  auto text = [settings](const char* key) {
    const char* value = settings ? gtk_print_settings_get(settings, key) : nullptr;
    return std::string(value ? value : "");
  };
  PrintOutput out;
  out.to_file = to_file;
  out.uri = text(GTK_PRINT_SETTINGS_OUTPUT_URI);
  out.dir = text(GTK_PRINT_SETTINGS_OUTPUT_DIR);
  out.basename = text(GTK_PRINT_SETTINGS_OUTPUT_BASENAME);
  out.format = text(GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents && *documents) {
    out.fallback_dir = documents;
  } else {
    g_autofree char* current = g_get_current_dir();
    out.fallback_dir = current;
  }
  return out;
}

}  // namespace kalvix::platform::gtk
