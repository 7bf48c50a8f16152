/*
 * Finds, downloads, verifies and installs a newer version of the running program. The calls build
 * on each other: check() reads the manifest and keeps a newer version in last_check_,
 * start_download() hands a copy of it to a worker thread, the worker leaves a verified file in
 * package_ and sets kReady, and install() takes that package and renames it over the program file.
 * The state shared between the caller and the worker is guarded by mu_, which is not held during
 * network transfers. Failures travel as UpdateError; those of the worker end up in progress_
 * instead, where progress() reads them.
 */
#include "platform/updater.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/minisign.h"
#include "support/curl_library.h"
#include "support/files.h"

namespace kalvix::platform {

namespace fs = std::filesystem;

// Not a network error: nothing was sent. Said as it is, not as an unreachable server.
UpdateError library_missing_error(const std::string& what, const std::string& why) {
  return UpdateError(fmt::format("The {} could not start. {}", what, why));
}

namespace {

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
// Limits the connecting and the time without data, not the whole transfer, so a slow download that
// keeps moving may take longer. It is a long because libcurl's variadic easy_setopt reads a long
// for these options.
constexpr long kTimeoutSeconds = 20;

// libcurl is loaded on the first update request; without it no request can be made.
const support::CurlLibrary& curl_or_throw(const std::string& what) {
  std::string why;
  const support::CurlLibrary* lib = support::curl_library(&why);
  if (!lib) throw library_missing_error(what, why);
  return *lib;
}

// To be called right after the failed call, since a later library call may overwrite errno.
std::string errno_text() { return std::strerror(errno); }

bool is_loopback_host(std::string host) {
  // A URL writes an IPv6 host in brackets: "[::1]" becomes "::1" before the comparison.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Updates travel over HTTPS only; plain HTTP is allowed to this machine's loopback address,
// where nothing crosses a network.
void check_url_allowed(const support::CurlLibrary& cu, const std::string& url) {
  CURLU* u = cu.url();
  if (!u) throw UpdateError("Out of memory while preparing the update request");
  // Frees the URL handle on each way out, the throws below included.
  std::unique_ptr<CURLU, void (*)(CURLU*)> guard(u, cu.url_cleanup);
  // With no flags given, an address without a scheme is an error here; libcurl does not guess one.
  if (cu.url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    throw UpdateError(fmt::format("The update address is not a valid URL: {}", url));
  }
  char* scheme = nullptr;
  char* host = nullptr;
  cu.url_get(u, CURLUPART_SCHEME, &scheme, 0);
  cu.url_get(u, CURLUPART_HOST, &host, 0);
  // Copied before the originals go back to libcurl's own free. A scheme that could not be read
  // stays null, becomes an empty text and so ends in the throw at the bottom.
  std::string s = scheme ? scheme : "";
  std::string h = host ? host : "";
  cu.free(scheme);
  cu.free(host);
  if (s == "https") return;
  if (s == "http" && is_loopback_host(h)) return;
  throw UpdateError(fmt::format("Updates must be downloaded over HTTPS: {}", url));
}

// Carries the library table because easy_cleanup is reached through it; the table has to outlive
// the handle.
struct CurlDeleter {
  const support::CurlLibrary* lib;
  void operator()(CURL* c) const { lib->easy_cleanup(c); }
};

// What one http_get call shares with its libcurl callbacks, which get its address as their user
// pointer. It may live on the caller's stack because easy_perform returns only when the transfer
// is over.
struct Transfer {
  std::function<bool(const char*, std::size_t)> sink;  // false stops the transfer
  std::function<void(std::uint64_t total)> on_total;
  const std::atomic<bool>* cancel = nullptr;
};

// libcurl takes a returned count other than the one it passed as a failure: a refused block of
// 16384 bytes returns 0, and the transfer ends with CURLE_WRITE_ERROR.
std::size_t write_cb(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return t->sink(data, size * n) ? size * n : 0;
}

// A non-zero result ends the transfer with CURLE_ABORTED_BY_CALLBACK. dltotal is 0 while the
// length is unknown, and in that case on_total is not called; otherwise it may be called many
// times with the same total.
int xferinfo_cb(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel && t->cancel->load()) return 1;
  if (dltotal > 0 && t->on_total) t->on_total(static_cast<std::uint64_t>(dltotal));
  return 0;
}

// GET with no proxy and the 20 s connect and stall limits. Throws UpdateError; `what` names
// the transfer in messages.
void http_get(const std::string& url, Transfer& t, const std::string& user_agent,
              const std::string& what) {
  const support::CurlLibrary& cu = curl_or_throw(what);
  // Covers the first address only. Redirects are held to HTTPS by CURLOPT_REDIR_PROTOCOLS_STR
  // below, so even a loopback HTTP address cannot lead on to another HTTP one.
  check_url_allowed(cu, url);
  std::unique_ptr<CURL, CurlDeleter> curl(cu.easy_init(), CurlDeleter{&cu});
  if (!curl) throw UpdateError("Out of memory while preparing the update request");
  // Starts empty so that the error message below can tell whether libcurl wrote a detail here or
  // the general text for the code is needed.
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  cu.easy_setopt(c, CURLOPT_URL, url.c_str());
  cu.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  cu.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  cu.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  cu.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // The empty text turns off a proxy named in the environment too; leaving the option unset would
  // let libcurl use one.
  cu.easy_setopt(c, CURLOPT_PROXY, "");
  cu.easy_setopt(c, CURLOPT_NOPROXY, "*");
  cu.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
  // Together with the next line: less than 1 byte per second for 20 seconds counts as a stall and
  // ends the transfer.
  cu.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  cu.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
  // Downloads run on a worker thread, where libcurl must not use signals for its timeouts.
  cu.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  cu.easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  cu.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  cu.easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
  cu.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  cu.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, xferinfo_cb);
  cu.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Progress reports are off by default; without this line xferinfo_cb would not run, and neither
  // cancelling nor the total would work.
  cu.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = cu.easy_perform(c);
  long status = 0;
  cu.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (rc == CURLE_ABORTED_BY_CALLBACK && t.cancel && t.cancel->load()) {
    throw UpdateError(fmt::format("The {} was cancelled", what));
  }
  if (rc == CURLE_WRITE_ERROR) {
    // The sink refused the data and left its own reason; only reached without one.
    throw UpdateError(fmt::format("The {} could not be stored", what));
  }
  if (rc != CURLE_OK) {
    throw UpdateError(fmt::format("Network error during the {}: {}", what,
                                  errbuf[0] ? errbuf : cu.easy_strerror(rc)));
  }
  // An error page's body has already gone through the sink by now, so callers must drop what they
  // gathered when this throws.
  if (status < 200 || status > 299) {
    throw UpdateError(
        fmt::format("The update server answered the {} with HTTP status {}", what, status));
  }
}

// A file under the temporary directory or beside a target, removed unless released.
class TempFile {
 public:
  // The prefix is a folder and the start of a name. mkstemp writes over the six X in place, hence
  // the writable, null-terminated copy: "update-XXXXXX" may become "update-a1B2c3". If it fails,
  // no file was made and the destructor does not run.
  explicit TempFile(const fs::path& pattern_prefix) {
    std::string tmpl = pattern_prefix.string() + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    fd_ = ::mkstemp(buf.data());
    if (fd_ < 0) {
      throw UpdateError(fmt::format("Could not create a file in {}: {}",
                                    pattern_prefix.parent_path().string(), errno_text()));
    }
    path_ = buf.data();
  }
  ~TempFile() {
    // Removed by its name only while the name still leads to the file made: the temporary
    // folder may be one that others can write.
    if (!path_.empty() && (fd_ < 0 || names_this_file())) ::unlink(path_.c_str());
    // Comes after the check above, which needs the descriptor open for fstat.
    close();
  }
  // A copy would close the same descriptor and remove the same file a second time.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  // May be called more than once: with fd_ back at -1, the destructor cannot close a number that
  // has since been given to another file.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Keeps the file on disk (it was renamed into place).
  void release() { path_.clear(); }

 private:
  // Device and inode together identify a file. lstat does not follow a symbolic link, so a link
  // put under the name counts as a different file.
  bool names_this_file() const {
    struct stat named {
    }, held{};
    return ::lstat(path_.c_str(), &named) == 0 && ::fstat(fd_, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  }

  int fd_ = -1;
  fs::path path_;
};

// write may take less than it was given: of 65536 bytes with 40000 written, the next round sends
// the other 25536. An interrupted call is repeated. On false, errno still holds the reason for
// errno_text().
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A missing key and a null both give an empty text, leaving the caller to decide whether the field
// is required. A value of another type is an error.
std::string text_field(const nlohmann::ordered_json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) {
    throw UpdateError(fmt::format("The update manifest's {} is not a text", key));
  }
  return it->get<std::string>();
}

// Guarantees a non-empty version, URL and signature in what it returns; notes may be empty and the
// date unset. Whether the version is well formed is left to is_newer.
UpdateInfo parse_manifest(const std::string& body, const std::string& current_version) {
  // The last argument turns exceptions off: malformed JSON comes back as a discarded value, tested
  // on the next line.
  nlohmann::ordered_json m = nlohmann::ordered_json::parse(body, nullptr, false);
  if (m.is_discarded() || !m.is_object()) {
    throw UpdateError("The update manifest is not a JSON object");
  }
  UpdateInfo info;
  info.version = text_field(m, "version");
  if (info.version.empty()) throw UpdateError("The update manifest names no version");
  info.current_version = current_version;
  info.notes = text_field(m, "notes");
  std::string date = text_field(m, "pub_date");
  if (!date.empty()) info.pub_date = date;
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object()) {
    throw UpdateError("The update manifest has no platforms");
  }
  auto entry = platforms->find(kUpdatePlatform);
  if (entry == platforms->end() || !entry->is_object()) {
    throw UpdateError(fmt::format("The update manifest has no package for {}", kUpdatePlatform));
  }
  info.url = text_field(*entry, "url");
  info.signature = text_field(*entry, "signature");
  if (info.url.empty()) {
    throw UpdateError(fmt::format("The update manifest names no URL for {}", kUpdatePlatform));
  }
  if (info.signature.empty()) {
    throw UpdateError(
        fmt::format("The update manifest gives no signature for {}", kUpdatePlatform));
  }
  // Moved last, because platforms and entry point into m until here.
  info.raw_json = std::move(m);
  return info;
}

SemVer parse_version_or_throw(const std::string& text, const char* whose) {
  auto v = SemVer::parse(text);
  if (!v) throw UpdateError(fmt::format("The {} '{}' is not a semantic version", whose, text));
  return *v;
}

// The package must be strictly newer than what runs now: never a downgrade or a reinstall.
bool is_newer(const std::string& candidate, const std::string& current) {
  // Compares numbers, not text: "1.10.0" is newer than "1.9.3". Equal versions give false, and a
  // malformed one on either side throws.
  return parse_version_or_throw(candidate, "update version") >
         parse_version_or_throw(current, "running version");
}

bool numeric_identifier(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  // Leading zeros are refused: "0" passes, "01" does not. Up to 19 digits always fit, since
  // 9999999999999999999 is below the 64-bit limit of 18446744073709551615.
  if (!numeric_identifier(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) {
    return std::nullopt;
  }
  std::uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

}  // namespace

// "v1.2.3-beta.2+b7" gives 1, 2, 3 and the pre-release parts "beta" and "2"; the build part is
// dropped and plays no role in comparing.
std::optional<SemVer> SemVer::parse(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Cut off before the dash is looked for, because build text may hold dashes: "1.2.3+a-b" has no
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    if (build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  // The first dash ends the numbers; later ones belong to the pre-release, so "1.0.0-rc-1" has the
  // single part "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    has_pre = true;
    text = text.substr(0, dash);
  }
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    std::string_view piece = i < 2 ? text.substr(0, dot) : text;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    auto n = parse_number(piece);
    if (!n) return std::nullopt;
    *parts[i] = *n;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  if (has_pre) {
    // Runs until a part has no dot after it rather than until the text is empty, so "1.0.0-" and
    // "1.0.0-a." reach the check with an empty part and are refused.
    while (true) {
      auto dot = pre.find('.');
      std::string_view id = pre.substr(0, dot);
      if (id.empty() ||
          id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
              std::string_view::npos ||
          (numeric_identifier(id) && id.size() > 1 && id[0] == '0')) {
        return std::nullopt;
      }
      v.pre.emplace_back(id);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  return v;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (pre.empty() || o.pre.empty()) return pre.empty() <=> o.pre.empty();
  for (std::size_t i = 0; i < pre.size() && i < o.pre.size(); ++i) {
    const std::string& a = pre[i];
    const std::string& b = o.pre[i];
    bool an = numeric_identifier(a), bn = numeric_identifier(b);
    if (an && bn) {
      // Parsed numbers have no leading zeros, so the longer one is larger: "10" ranks above "9".
      // Comparing length and then text works for any number of digits, with no overflow.
      if (auto c = a.size() <=> b.size(); c != 0) return c;
      if (auto c = a <=> b; c != 0) return c;
    } else if (an != bn) {
      // A numeric part ranks below a textual one: 1.0.0-1 comes before 1.0.0-alpha.
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a <=> b; c != 0) {
      return c;
    }
  }
  // With all shared parts equal, the longer list ranks higher: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return pre.size() <=> o.pre.size();
}

fs::path current_program_path() {
  std::error_code ec;
  std::string p = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) throw UpdateError("The location of the running program could not be found");
  constexpr std::string_view kDeleted = " (deleted)";
  // Linux adds this ending to the link once the running file has been replaced or removed. Without
  // it the path leads to the new program, which is what a relaunch after install() has to start.
  if (p.size() > kDeleted.size() && p.ends_with(kDeleted)) p.resize(p.size() - kDeleted.size());
  return p;
}

const char* update_state_name(UpdateState s) {
  switch (s) {
    case UpdateState::kIdle:
      return "idle";
    case UpdateState::kDownloading:
      return "downloading";
    case UpdateState::kVerifying:
      return "verifying";
    case UpdateState::kReady:
      return "ready";
    case UpdateState::kInstalling:
      return "installing";
    case UpdateState::kError:
      return "error";
  }
  return "idle";
}

// The verified download waiting to be installed.
struct Updater::Package {
  explicit Package(const fs::path& prefix) : file(prefix) {}
  // Owns the download on disk: destroying the Package closes and removes the file.
  TempFile file;
  UpdateInfo info;
};

Updater::Updater(const app::AppConfig& config)
    : Updater(config.version, config.updater_endpoint, config.updater_pubkey) {}

Updater::Updater(std::string current_version, std::string endpoint, std::string public_key)
    : current_version_(std::move(current_version)),
      endpoint_(std::move(endpoint)),
      public_key_(std::move(public_key)) {}

Updater::~Updater() {
  // Raised before the join so that a running transfer stops at its next progress callback. The
  // join is needed because the worker uses this object.
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void Updater::set_endpoint(std::string url) {
  std::lock_guard lock(mu_);
  endpoint_ = std::move(url);
}

void Updater::set_public_key(std::string key) {
  // The key is read when a download starts and again by install(), so a change in between decides
  // the second verification.
  std::lock_guard lock(mu_);
  public_key_ = std::move(key);
}

void Updater::set_install_target(fs::path path) {
  // Without a target set, install() replaces the running program's own file.
  std::lock_guard lock(mu_);
  install_target_ = std::move(path);
}

std::optional<UpdateInfo> Updater::check() {
  std::string endpoint;
  {
    std::lock_guard lock(mu_);
    // Copied so that the request below runs without the lock and progress() is not held up by the
    // network.
    endpoint = endpoint_;
  }
  if (endpoint.empty()) throw UpdateError("No update address is configured in this build");
  std::string body;
  bool too_large = false;
  Transfer t;
  t.sink = [&](const char* data, std::size_t n) {
    // Tested before appending, so body never grows past the limit, whatever length the server
    // announced.
    if (body.size() + n > kMaxManifestBytes) {
      too_large = true;
      return false;
    }
    body.append(data, n);
    return true;
  };
  t.cancel = &cancel_;
  try {
    http_get(endpoint, t, "kalvix-lite/" + current_version_, "update check");
  } catch (const UpdateError&) {
    // http_get sees only a refused write and would say that the data could not be stored; the flag
    // restores the real reason.
    if (too_large) throw UpdateError("The update manifest is too large");
    throw;
  }
  UpdateInfo info = parse_manifest(body, current_version_);
  bool newer = is_newer(info.version, current_version_);
  std::lock_guard lock(mu_);
  if (!newer) {
    // Forgets an earlier find, so that start_download() cannot fetch a version this check no
    // longer offers.
    last_check_.reset();
    return std::nullopt;
  }
  last_check_ = info;
  return info;
}

void Updater::set_state(UpdateState s) {
  std::lock_guard lock(mu_);
  progress_.state = s;
}

void Updater::fail(const std::string& message) {
  // Taken here, so a caller must not hold mu_. The download counters keep their last values beside
  // the error.
  std::lock_guard lock(mu_);
  progress_.state = UpdateState::kError;
  progress_.error = message;
}

void Updater::start_download() {
  std::lock_guard lock(mu_);
  switch (progress_.state) {
    case UpdateState::kDownloading:
    case UpdateState::kVerifying:
    case UpdateState::kInstalling:
      return;  // one transfer at a time; a second press is not a second download
    default:
      break;
  }
  // Joining with mu_ held does not deadlock: the state leaves the busy ones only when the worker
  // takes the lock for the last time.
  if (worker_.joinable()) worker_.join();  // the previous run has finished its work
  progress_ = UpdateProgress{};
  if (!last_check_) {
    progress_.state = UpdateState::kError;
    progress_.error = "No update is available to download. Check for updates first.";
    return;
  }
  // Removes the file of an earlier download that was never installed.
  package_.reset();
  progress_.state = UpdateState::kDownloading;
  // The worker gets its own copy, since a later check() may change or clear last_check_. The state
  // is already kDownloading, so a second call returns early.
  worker_ = std::thread([this, info = *last_check_] { run_download(info); });
}

void Updater::wait_for_download() {
  std::thread t;
  {
    std::lock_guard lock(mu_);
    // Moved out and joined without the lock: the worker needs mu_ to report progress and to
    // finish, so waiting with it held would block both for good.
    t = std::move(worker_);
  }
  if (t.joinable()) t.join();
}

UpdateProgress Updater::progress() const {
  std::lock_guard lock(mu_);
  return progress_;
}

void Updater::run_download(UpdateInfo info) {
  // An exception leaving a thread ends the whole program, so each failure in here is turned into
  // the error state.
  try {
    if (!is_newer(info.version, current_version_)) {
      throw UpdateError(fmt::format("Version {} is not newer than the running version {}",
                                    info.version, current_version_));
    }
    std::string key_text;
    {
      std::lock_guard lock(mu_);
      key_text = public_key_;
    }
    // Parse what is needed to verify before spending time on the download.
    minisign::PublicKey key = minisign::decode_public_key(key_text);
    minisign::Signature sig = minisign::parse_signature(info.signature);

    // Local until verified: a throw further down destroys it, and the partial file with it.
    auto pkg = std::make_unique<Package>(fs::temp_directory_path() / "kalvix-lite-update-");
    std::string write_error;
    Transfer t;
    t.sink = [&](const char* data, std::size_t n) {
      if (!write_all(pkg->file.fd(), data, n)) {
        // Saved at once, as errno would not last until the handler below, where this text replaces
        // http_get's general message.
        write_error = errno_text();
        return false;
      }
      // Held just for the counter, not for the disk write, so progress() can be read while data
      // arrives.
      std::lock_guard lock(mu_);
      progress_.downloaded += n;
      return true;
    };
    t.on_total = [&](std::uint64_t total) {
      std::lock_guard lock(mu_);
      progress_.total = total;
    };
    t.cancel = &cancel_;
    try {
      http_get(info.url, t, "kalvix-lite/" + current_version_, "update download");
    } catch (const UpdateError&) {
      if (!write_error.empty()) {
        throw UpdateError("The update could not be saved on this computer: " + write_error);
      }
      throw;
    }
    // Brings out write errors the system had put off, before the file is checked.
    if (::fsync(pkg->file.fd()) != 0) {
      throw UpdateError("The update could not be saved on this computer: " + errno_text());
    }

    // Checked, and later installed, through the descriptor it was written by, never by its name
    // in the temporary folder, which other users may write.
    set_state(UpdateState::kVerifying);
    // Failure has to arrive as an exception, since no result is looked at; returning normally
    // leads to kReady.
    minisign::verify_open_file(key, sig, pkg->file.fd());
    pkg->info = std::move(info);

    // One lock for the package and the state, so install() does not find kReady without its file.
    std::lock_guard lock(mu_);
    package_ = std::move(pkg);
    progress_.state = UpdateState::kReady;
    progress_.error.reset();
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

void Updater::install() {
  std::unique_ptr<Package> pkg;
  std::optional<fs::path> target;
  std::string key_text;
  {
    std::lock_guard lock(mu_);
    if (progress_.state != UpdateState::kReady || !package_) {
      throw UpdateError("No verified update is ready to install");
    }
    // Taken out for good: if the install fails, the file is removed and start_download() must run
    // again. No new check() is needed, because last_check_ stays.
    pkg = std::move(package_);
    target = install_target_;
    key_text = public_key_;
    progress_.state = UpdateState::kInstalling;
  }
  try {
    if (!is_newer(pkg->info.version, current_version_)) {
      throw UpdateError(fmt::format("Version {} is not newer than the running version {}",
                                    pkg->info.version, current_version_));
    }
    fs::path dest = target ? *target : current_program_path();
    fs::path dir = dest.parent_path();
    // A target given as a bare file name has no parent; the staged file and the folder sync need a
    // real folder.
    if (dir.empty()) dir = ".";

    // Stage the new program beside the old one so that the final rename is atomic.
    TempFile staged(dir / ("." + dest.filename().string() + ".update-"));
    {
      // The download held open since it was verified, read from its start.
      std::vector<char> buf(1 << 16);
      for (off_t at = 0;;) {
        // Reads at an explicit offset because the descriptor's own position is at the end of the
        // file after the download. A short read is fine, as the offset moves on by what came.
        ssize_t r = ::pread(pkg->file.fd(), buf.data(), buf.size(), at);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw UpdateError("The downloaded update could not be read: " + errno_text());
        if (r == 0) break;
        if (!write_all(staged.fd(), buf.data(), static_cast<std::size_t>(r))) {
          throw UpdateError("The update could not be written: " + errno_text());
        }
        at += r;
      }
    }
    // On disk before the rename, so that a crash cannot leave the program's name on a file with
    // missing content.
    if (::fsync(staged.fd()) != 0) {
      throw UpdateError("The update could not be written: " + errno_text());
    }
    // The bytes about to become the program are the ones that carry a valid signature: read
    // back through the staged file's own descriptor.
    minisign::verify_open_file(minisign::decode_public_key(key_text),
                               minisign::parse_signature(pkg->info.signature), staged.fd());

    mode_t mode = 0755;
    struct stat st {};
    // mkstemp makes files for the owner only, so the mode is set by hand: an existing program
    // keeps its own bits plus execution by its owner (0644 becomes 0744), and a new one gets 0755.
    if (::stat(dest.c_str(), &st) == 0) mode = (st.st_mode & 07777) | S_IXUSR;
    if (::fchmod(staged.fd(), mode) != 0) {
      throw UpdateError("The update could not be made executable: " + errno_text());
    }
    // Swaps the name in one step; the running process keeps using the old file, which stays on
    // disk until it is no longer open.
    if (::rename(staged.path().c_str(), dest.c_str()) != 0) {
      throw UpdateError(
          fmt::format("The program at {} could not be replaced: {}", dest.string(), errno_text()));
    }
    // The staged name is gone now. Without this the destructor, its descriptor closed below, would
    // try to unlink that name without checking it.
    staged.release();
    // Closed before anything runs it: a program file open for writing cannot be started.
    staged.close();
    support::sync_dir(dir);
  } catch (const std::exception& e) {
    // Reported twice: in progress_ for whoever polls it, and to the caller as an UpdateError
    // whatever the original type was.
    fail(e.what());
    throw UpdateError(e.what());
  }
  std::lock_guard lock(mu_);
  // The new program is in place, but this process still runs the old one with current_version_
  // unchanged until it is started again.
  progress_ = UpdateProgress{};
}

}  // namespace kalvix::platform
