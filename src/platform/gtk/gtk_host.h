// The host services of the desktop program: native dialogs, the opener, process control and
// printing, on GTK. Every GTK call happens on the main thread; a caller on another thread
// (a command on the run time, a host operation of the page) waits for its answer while the
// main loop keeps running.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "platform/host.h"

namespace kalvix::app {
class ChosenFile;
}

namespace kalvix::platform {

class Updater;

namespace gtk {

class GtkHost : public Host {
 public:
  // Must be constructed on the thread that runs the GTK main loop.
  explicit GtkHost(const app::AppConfig& config);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  std::optional<std::filesystem::path> app_data_dir() override;
  void message(const std::string& text) override;
  bool confirm(const std::string& text) override;
  std::optional<std::vector<std::string>> open_file_dialog(const FileDialogOptions&) override;
  std::optional<std::string> save_file_dialog(const FileDialogOptions&) override;
  std::optional<std::string> open_url(const std::string& url) override;
  std::optional<std::string> reveal_path(const std::filesystem::path& path) override;
  void exit(int code) override;
  void relaunch() override;
  std::optional<std::string> print_window(const std::string& window_label) override;
  void post_to_main(std::function<void()> fn) override;
  Updater* updater() override;

  // The save dialog without waiting for it (main thread): done gets the chosen path, or nullopt
  // when the user cancels. Test runs answer it like the other file dialogs.
  void choose_save_path(const FileDialogOptions& opts,
                        std::function<void(std::optional<std::string>)> done);
  // The open dialog for a file field of the page, without waiting for it (main thread), with
  // the page's own filter (none when null): done gets the chosen paths, or nullopt when the user
  // cancels. Test runs answer it like the other file dialogs.
  void choose_files_for_page(bool multiple, GtkFileFilter* filter,
                             std::function<void(std::optional<std::vector<std::string>>)> done);
  // A message dialog without waiting for it (main thread).
  void show_message(const std::string& text);

  // The window that dialogs belong to and whose page prints (main thread; null to detach).
  void attach(GtkWindow* window, WebKitWebView* view);
  // The installation's database file, which a print to a file may not replace.
  void set_database_path(std::filesystem::path path) { database_path_ = std::move(path); }

  // Ends the loop with this status, once running print jobs are done (main thread).
  void request_quit(int status);
  int exit_status() const { return exit_status_; }
  bool relaunch_requested() const { return relaunch_; }

  // After the loop: callers still waiting for the main thread get a cancelled answer, and
  // work posted from now on is dropped.
  void shutdown();

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Test runs: each message or confirm dialog is answered by itself once shown (confirm with
  // the next queued answer, else yes) and its text is written to standard output, as is every
  // address the opener would hand to another program.
  // File dialogs likewise print what they were opened with and answer the next queued path
  // (nullopt: cancelled).
  void set_answers_dialogs(bool on) { answers_dialogs_ = on; }
  void queue_dialog_answer(bool yes);
  void queue_file_answer(std::optional<std::string> path);

 private:
  template <class T>
  T await_main(std::function<void(std::function<void(T)>)> start, T cancelled);

  // Over `parent` when given (a dialog that stays open), else over the window.
  void show_message_dialog(GtkMessageType type, const std::string& text,
                           std::function<void(bool)> done, GtkWindow* parent = nullptr);
  void show_file_dialog(GtkFileChooserAction action, const FileDialogOptions& opts,
                        std::function<void(std::optional<std::vector<std::string>>)> done,
                        GtkFileFilter* page_filter = nullptr);
  std::optional<std::string> show_uri(const std::string& uri);
  void start_print();
  void print_with_page_rule(const std::string& rule_json);
  void run_print_dialog(GtkPageSetup* setup);
  // `file`: where a print to a file goes, or null.
  void print_with(GtkPrintSettings* settings, GtkPageSetup* setup,
                  std::unique_ptr<app::ChosenFile> file);
  void print_finished();

  std::string title_;
  std::string window_label_;
  std::thread::id main_thread_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<Updater> updater_;
  std::filesystem::path database_path_;

  // Print settings chosen in the last print dialog, offered again the next time.
  GtkPrintSettings* print_settings_ = nullptr;
  int running_prints_ = 0;
  bool quit_pending_ = false;

  int exit_status_ = 0;
  bool relaunch_ = false;

  bool answers_dialogs_ = false;
  std::deque<bool> dialog_answers_;                      // main thread only
  std::deque<std::optional<std::string>> file_answers_;  // main thread only

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
};

}  // namespace gtk
}  // namespace kalvix::platform
