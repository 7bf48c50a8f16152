/*
 * Answers host requests without a display: dialog calls take their replies from queues filled
 * beforehand, while messages, opened addresses and exit codes are recorded for reading later. Two
 * locks split the state: mu_ guards the replies and records, q_mu_ the posted work and the stop
 * flag. Posted work runs in order on one thread, which the constructor starts and the destructor
 * lets finish the queue and then joins.
 */
#include "platform/headless_host.h"

#include <cstdlib>
#include <system_error>

#include "support/app_paths.h"
#include "support/unicode.h"

namespace kalvix::platform {

std::optional<std::filesystem::path> Host::home_dir() {
  // An unset HOME and an empty one both count as unknown, so callers don't build paths on an empty
  // prefix.
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home);
}

HeadlessHost::HeadlessHost(std::optional<std::filesystem::path> data_dir)
    : data_dir_(std::move(data_dir)) {
  // Started in the body, once the lock, condition, queue and flag that main_loop uses have been
  // constructed.
  main_thread_ = std::thread([this] { main_loop(); });
}

HeadlessHost::~HeadlessHost() {
  {
    // The flag changes under q_mu_, so the worker cannot test its wait condition, miss the change
    // and then sleep through the notification.
    std::lock_guard lock(q_mu_);
    stopping_ = true;
  }
  q_cv_.notify_all();
  if (main_thread_.joinable()) main_thread_.join();
}

void HeadlessHost::main_loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(q_mu_);
      q_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // An empty queue gets past the wait only when stopping_ is set. Work still queued at
      // destruction therefore runs first: with three entries left, all three run before the thread
      // returns.
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with q_mu_ released, so fn may itself call post_to_main without deadlock.
    fn();
  }
}

void HeadlessHost::post_to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(q_mu_);
    queue_.push_back(std::move(fn));
  }
  q_cv_.notify_one();
}

std::optional<std::filesystem::path> HeadlessHost::app_data_dir() {
  if (data_dir_) return data_dir_;
  return support::default_app_data_dir();
}

std::optional<std::filesystem::path> HeadlessHost::home_dir() {
  if (home_) return home_;
  return Host::home_dir();
}

void HeadlessHost::message(const std::string& text) {
  std::lock_guard lock(mu_);
  messages_.push_back(text);
}

bool HeadlessHost::confirm(const std::string& text) {
  std::lock_guard lock(mu_);
  messages_.push_back(text);
  if (confirm_answers_.empty()) return false;
  bool a = confirm_answers_.front();
  confirm_answers_.pop_front();
  return a;
}

std::optional<std::vector<std::string>> HeadlessHost::open_file_dialog(const FileDialogOptions&) {
  std::lock_guard lock(mu_);
  if (open_answers_.empty()) return std::nullopt;
  auto a = open_answers_.front();
  open_answers_.pop_front();
  return a;
}

std::optional<std::string> HeadlessHost::save_file_dialog(const FileDialogOptions& opts) {
  std::lock_guard lock(mu_);
  save_dialogs_.push_back(opts);
  if (save_answers_.empty()) return std::nullopt;
  auto a = save_answers_.front();
  save_answers_.pop_front();
  return a;
}

std::optional<std::string> HeadlessHost::open_url(const std::string& url) {
  if (url.rfind("https://", 0) != 0) return "only https addresses can be opened";
  std::lock_guard lock(mu_);
  urls_.push_back(url);
  return std::nullopt;
}

std::optional<std::string> HeadlessHost::reveal_path(const std::filesystem::path& path) {
  std::error_code ec;
  // With an error code, exists gives false instead of throwing, so a path that cannot be examined
  // is refused like a missing one.
  if (path.empty() || !std::filesystem::exists(path, ec)) {
    // The path is the caller's: the refusal repeats only the start of it.
    return "No such file or directory: " + support::clip_for_message(path.string());
  }
  return std::nullopt;
}

void HeadlessHost::exit(int code) {
  {
    // The lock ends before on_exit runs, so the callback can read exit_code() or messages()
    // without deadlock.
    std::lock_guard lock(mu_);
    exit_code_ = code;
  }
  if (acts_on_process_ && on_exit) on_exit(code);
}

void HeadlessHost::relaunch() {
  ++relaunches_;
  if (acts_on_process_ && on_relaunch) on_relaunch();
}

std::optional<std::string> HeadlessHost::print_window(const std::string&) {
  // No window to print: the request is accepted and nothing is printed.
  return std::nullopt;
}

void HeadlessHost::queue_save_answer(std::optional<std::string> path) {
  std::lock_guard lock(mu_);
  save_answers_.push_back(std::move(path));
}

void HeadlessHost::queue_open_answer(std::optional<std::vector<std::string>> paths) {
  std::lock_guard lock(mu_);
  open_answers_.push_back(std::move(paths));
}

void HeadlessHost::queue_confirm_answer(bool yes) {
  std::lock_guard lock(mu_);
  confirm_answers_.push_back(yes);
}

std::vector<std::string> HeadlessHost::messages() const {
  std::lock_guard lock(mu_);
  return messages_;
}

std::vector<FileDialogOptions> HeadlessHost::save_dialogs() const {
  std::lock_guard lock(mu_);
  return save_dialogs_;
}

std::optional<int> HeadlessHost::exit_code() const {
  std::lock_guard lock(mu_);
  return exit_code_;
}

std::vector<std::string> HeadlessHost::opened_urls() const {
  std::lock_guard lock(mu_);
  return urls_;
}

}  // namespace kalvix::platform
