// The host without a display: used by `--serve` and by the tests. Dialog answers can be
// scripted; process exit and relaunch are recorded, and in serve mode carried out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"

namespace kalvix::platform {

class HeadlessHost : public Host {
 public:
  // data_dir: the application data directory to use (nullopt: derive it from XDG_DATA_HOME /
  // HOME as the desktop program does).
  explicit HeadlessHost(std::optional<std::filesystem::path> data_dir = std::nullopt);
  ~HeadlessHost() override;

  std::optional<std::filesystem::path> app_data_dir() override;
  std::optional<std::filesystem::path> home_dir() override;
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
  Updater* updater() override { return updater_; }

  // Scripting for tests: the next dialogs answer these (nullopt = cancelled). With nothing
  // queued a save/open dialog is cancelled and a confirm answers false.
  void queue_save_answer(std::optional<std::string> path);
  void queue_open_answer(std::optional<std::vector<std::string>> paths);
  void queue_confirm_answer(bool yes);
  void set_home_dir(std::optional<std::filesystem::path> home) { home_ = std::move(home); }
  // In serve mode nobody answers a dialog: the page is told to ask for a path instead.
  bool has_file_dialogs() const override { return file_dialogs_; }
  void set_file_dialogs(bool available) { file_dialogs_ = available; }
  void set_updater(Updater* u) { updater_ = u; }

  // What happened (for tests).
  std::vector<std::string> messages() const;
  std::vector<FileDialogOptions> save_dialogs() const;
  int relaunch_count() const { return relaunches_; }
  std::optional<int> exit_code() const;
  std::vector<std::string> opened_urls() const;

  // In serve mode exit and relaunch act on the process (after the current answer is sent).
  void set_acts_on_process(bool act) { acts_on_process_ = act; }
  // Called for exit/relaunch when acting on the process.
  std::function<void(int)> on_exit;
  std::function<void()> on_relaunch;

 private:
  void main_loop();
  std::optional<std::filesystem::path> data_dir_;
  std::optional<std::filesystem::path> home_;
  mutable std::mutex mu_;
  std::deque<std::optional<std::string>> save_answers_;
  std::deque<std::optional<std::vector<std::string>>> open_answers_;
  std::deque<bool> confirm_answers_;
  std::vector<std::string> messages_;
  std::vector<FileDialogOptions> save_dialogs_;
  std::vector<std::string> urls_;
  std::atomic<int> relaunches_{0};
  std::optional<int> exit_code_;
  bool acts_on_process_ = false;
  bool file_dialogs_ = true;
  Updater* updater_ = nullptr;

  // The "main thread" of a process without a window: one thread running posted work in order.
  std::mutex q_mu_;
  std::condition_variable q_cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread main_thread_;
};

}  // namespace kalvix::platform
