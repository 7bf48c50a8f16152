// The application updater: reads the update manifest, downloads the package for this
// platform, checks its minisign signature against the trusted key, and replaces the program
// file with it. Relaunching is left to the caller.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"

namespace kalvix::platform {

// The key of this build's package in the manifest's "platforms" object.
inline constexpr const char* kUpdatePlatform = "linux-x86_64";

// The path this program was started from. After an install has replaced the file this is
// still its name (the kernel's link then points at the old, deleted file), so a relaunch
// should exec this path rather than /proc/self/exe to start the new version.
std::filesystem::path current_program_path();

class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The failure of an update request (`what`: "update check", "update download") that could not
// be made because libcurl could not be loaded, `why` being the loader's sentence.
UpdateError library_missing_error(const std::string& what, const std::string& why);

// A semantic version: major.minor.patch, an optional pre-release and ignored build metadata.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers

  // Accepts an optional leading "v"; nullopt when the text is not a semantic version.
  static std::optional<SemVer> parse(std::string_view text);
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::string url;                  // the package for this platform
  std::string signature;            // its minisign signature (file text or base64 of it)
  nlohmann::ordered_json raw_json;  // the whole manifest
};

enum class UpdateState { kIdle, kDownloading, kVerifying, kReady, kInstalling, kError };
const char* update_state_name(UpdateState s);

struct UpdateProgress {
  UpdateState state = UpdateState::kIdle;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;  // nullopt while the server has not told the length
  std::optional<std::string> error;
};

class Updater {
 public:
  explicit Updater(const app::AppConfig& config);
  Updater(std::string current_version, std::string endpoint, std::string public_key_base64);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // For tests and special builds; call before any check or download.
  void set_endpoint(std::string url);
  void set_public_key(std::string base64_of_key_file);
  // Where install() writes the program (default: the running executable).
  void set_install_target(std::filesystem::path path);

  // Fetches the manifest. nullopt when it offers no version newer than the running one; the
  // update found is remembered for start_download(). Throws UpdateError.
  std::optional<UpdateInfo> check();

  // Downloads and verifies the update of the last check on a background thread. Does nothing
  // while a download, verification or install is in progress. Problems land in progress().
  void start_download();
  UpdateProgress progress() const;
  // Blocks until the background download has finished (tests, shutdown).
  void wait_for_download();

  // Replaces the program with the verified package. Throws UpdateError; on failure the
  // program file is left as it was.
  void install();

 private:
  struct Package;
  void run_download(UpdateInfo info);
  void set_state(UpdateState s);
  void fail(const std::string& message);

  std::string current_version_;
  std::string endpoint_;
  std::string public_key_;
  std::optional<std::filesystem::path> install_target_;

  mutable std::mutex mu_;
  std::optional<UpdateInfo> last_check_;
  UpdateProgress progress_;
  std::unique_ptr<Package> package_;  // the verified download, ready to install
  std::thread worker_;
  std::atomic<bool> cancel_{false};
};

}  // namespace kalvix::platform
