// What the backend needs of the machine it runs on: the app data directory, native dialogs,
// opening URLs, process control, printing and running work on the main thread. The desktop
// program implements it with GTK; the headless bridge and the tests implement it without a
// display.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kalvix::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, e.g. "csv"
};

struct FileDialogOptions {
  std::string title;
  std::optional<std::filesystem::path> default_path;  // folder, or folder/file name for save
  std::vector<FileFilter> filters;
  bool multiple = false;
};

class Updater;

class Host {
 public:
  virtual ~Host() = default;

  // The per-user application data directory (not created here; see App::app_data_dir);
  // nullopt when the platform cannot tell it.
  virtual std::optional<std::filesystem::path> app_data_dir() = 0;
  // The user's home directory; nullopt when unknown.
  virtual std::optional<std::filesystem::path> home_dir();

  // Dialogs may be called from any thread; they block the caller until the user answers.
  virtual void message(const std::string& text) = 0;
  virtual bool confirm(const std::string& text) = 0;
  virtual std::optional<std::vector<std::string>> open_file_dialog(const FileDialogOptions&) = 0;
  virtual std::optional<std::string> save_file_dialog(const FileDialogOptions&) = 0;
  // Whether the two dialogs above reach a person. Without a window (the browser mode) they do
  // not: the page then asks for the file's path itself (see path_field.h).
  virtual bool has_file_dialogs() const { return true; }

  // Opens an https URL in the default browser; returns an error text on refusal.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;
  virtual std::optional<std::string> reveal_path(const std::filesystem::path& path) = 0;

  virtual void exit(int code) = 0;
  virtual void relaunch() = 0;

  // Prints the page of the named window as shown; nullopt when the request was accepted,
  // else the web view's error text.
  virtual std::optional<std::string> print_window(const std::string& window_label) = 0;

  // Runs fn on the main thread and returns at once.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // The update service (may be null where updates are not offered).
  virtual Updater* updater() { return nullptr; }
};

}  // namespace kalvix::platform
