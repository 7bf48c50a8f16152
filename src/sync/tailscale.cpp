/*
 * Finds this computer's Tailnet address and name by running the tailscale command line tool and
 * reading its JSON status, and decides whether addresses and URLs belong to the Tailnet. The
 * identity lookup and the presence check both walk the same candidate commands in order. One IPv4
 * range test underlies the identity, the peer check and the URL check. Nothing is cached, so each
 * identity lookup starts a process and may wait for its time limit.
 */
#include "sync/tailscale.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/unicode.h"
#include "sync/errors.h"
#include "sync/url.h"

namespace kalvix::sync {
namespace {

// The status document lists every peer of the Tailnet; a large one is a few megabytes.
constexpr std::size_t kStatusOutputCap = 16 * 1024 * 1024;

bool in_cgnat_range(const in_addr& a) {
  const auto* b = reinterpret_cast<const unsigned char*>(&a.s_addr);
  return b[0] == 100 && b[1] >= 64 && b[1] <= 127;
}

std::string trimmed_lossy(const std::string& bytes) {
  return support::trim_unicode_white_space(support::lossy_utf8(bytes));
}

std::string time_limit_text() {
  return "Tailscale did not answer within " + std::to_string(kTailscaleTimeLimit.count()) +
         " seconds";
}

bool is_absolute(const std::string& candidate) { return !candidate.empty() && candidate[0] == '/'; }

}  // namespace

std::vector<std::string> tailscale_commands() {
#ifdef __APPLE__
  return {"tailscale", "/Applications/Tailscale.app/Contents/MacOS/Tailscale"};
#else
  return {"tailscale"};
#endif
}

std::vector<std::string> tailscale_command(const std::string& candidate,
                                           const std::vector<std::string>& args) {
  std::vector<std::string> argv{candidate};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool is_tailscale_ipv4(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1 && in_cgnat_range(a);
}

// Tests an address in three forms: plain IPv4, IPv6 under the Tailnet prefix, and IPv4 mapped into
// IPv6. Text that parses as neither family is refused.
bool is_tailnet_peer(const std::string& address) {
  in_addr a4{};
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) return in_cgnat_range(a4);
  in6_addr a6{};
  if (inet_pton(AF_INET6, address.c_str(), &a6) != 1) return false;
  const unsigned char* b = a6.s6_addr;
  static const unsigned char kTailnetPrefix[6] = {0xfd, 0x7a, 0x11, 0x5c, 0xa1, 0xe0};
  bool in_prefix = true;
  for (int i = 0; i < 6; ++i) in_prefix = in_prefix && b[i] == kTailnetPrefix[i];
  if (in_prefix) return true;
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  for (int i = 0; i < 12; ++i) {
    if (b[i] != kMapped[i]) return false;
  }
  std::memcpy(&a4.s_addr, b + 12, 4);
  return in_cgnat_range(a4);
}

// Takes the first candidate that answers; one that cannot start, times out or exits with a failure
// leaves its reason in last_error and the next is tried. Throws SyncError unless the state is
// Running and an IPv4 address in range is listed.
TailscaleIdentity tailscale_identity() {
  std::string last_error;
  std::optional<std::string> output;
  for (const std::string& candidate : tailscale_commands()) {
    support::ProcessResult run = support::run_process(
        tailscale_command(candidate, {"status", "--json"}),
        std::chrono::duration_cast<std::chrono::milliseconds>(kTailscaleTimeLimit),
        kStatusOutputCap);
    if (!run.started) {
      last_error = run.start_error;
      continue;
    }
    if (run.timed_out) {
      last_error = time_limit_text();
      continue;
    }
    // Ends the search with output set, so the caller hears of an unreadable status instead of a
    // missing Tailscale.
    if (run.output_too_large) {
      output = std::string();  // answered, but not with anything readable
      break;
    }
    if (!run.succeeded()) {
      last_error = trimmed_lossy(run.err);
      continue;
    }
    output = std::move(run.out);
    break;
  }
  if (!output) {
    throw SyncError("Tailscale is required and must be connected (" +
                    (last_error.empty() ? std::string("not installed") : last_error) + ")");
  }

  const char* unreadable = "Tailscale is installed but did not return its network status";
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line turns into a SyncError.
  nlohmann::json status = nlohmann::json::parse(*output, nullptr, false);
  if (status.is_discarded() || !status.is_object()) throw SyncError(unreadable);
  auto state = status.find("BackendState");
  auto self = status.find("Self");
  if (state == status.end() || !state->is_string() || self == status.end() || !self->is_object()) {
    throw SyncError(unreadable);
  }
  auto ips = self->find("TailscaleIPs");
  if (ips == self->end() || !ips->is_array()) throw SyncError(unreadable);
  std::optional<std::string> host_name;
  auto host = self->find("HostName");
  if (host != self->end() && !host->is_null()) {
    if (!host->is_string()) throw SyncError(unreadable);
    host_name = host->get<std::string>();
  }
  // Every entry is checked before one is used, so the conversion in the loop below cannot throw a
  // JSON type error.
  for (const auto& ip : *ips) {
    if (!ip.is_string()) throw SyncError(unreadable);
  }

  if (state->get<std::string>() != "Running") {
    throw SyncError("Tailscale is not connected (state: " + state->get<std::string>() + ")");
  }
  // IPv6 entries fail the test and are passed over; the first match in the list's order wins.
  for (const auto& ip : *ips) {
    std::string text = ip.get<std::string>();
    if (is_tailscale_ipv4(text)) return {text, host_name};
  }
  throw SyncError("Tailscale is not connected to a Tailnet");
}

bool tailscale_binary_present() {
  for (const std::string& candidate : tailscale_commands()) {
    if (is_absolute(candidate)) {
      struct stat st {};
      // lstat looks at the path itself without starting the program, and a symbolic link counts
      // whatever it points to.
      if (::lstat(candidate.c_str(), &st) == 0) return true;
      continue;
    }
    // Started at all means installed, whatever it answers.
    support::ProcessResult run = support::run_process(
        tailscale_command(candidate, {"--version"}),
        std::chrono::duration_cast<std::chrono::milliseconds>(kTailscaleTimeLimit), 64 * 1024);
    if (run.started) return true;
  }
  return false;
}

std::optional<std::string> system_hostname() {
  char buf[HOST_NAME_MAX + 1] = {};
  // The zeroed buffer's last byte is withheld from the call, so a name cut short is still
  // terminated.
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  std::string name = trimmed_lossy(buf);
  if (name.empty()) return std::nullopt;
  return name;
}

std::string local_machine_name() {
  try {
    TailscaleIdentity id = tailscale_identity();
    if (id.host_name && !id.host_name->empty()) return *id.host_name;
  } catch (const SyncError&) {
    // Not connected: the system's own name serves.
  }
  if (auto name = system_hostname()) return *name;
  return "unknown";
}

// Returns the trimmed text without its trailing slashes, so a path starting with a slash can be
// appended. Any kind of non-empty host passes here; validate_tailscale_url narrows that.
std::string normalized_host_url(const std::string& text) {
  std::string url = support::trim_unicode_white_space(text);
  while (!url.empty() && url.back() == '/') url.pop_back();
  auto parsed = parse_url(url);
  if (!parsed) throw SyncError("Enter a valid host URL");
  if (parsed->scheme != "http") throw SyncError("LAN sync host URL must start with http://");
  if (parsed->host_kind == HostKind::kNone || parsed->host.empty()) {
    throw SyncError("Host URL needs a LAN IP address");
  }
  return url;
}

std::string validate_tailscale_url(const std::string& text) {
  std::string url = normalized_host_url(text);
  auto parsed = parse_url(url);
  if (!parsed) throw SyncError("Enter a valid Tailscale URL");
  // Trailing dots are dropped from this copy only; the returned URL keeps them.
  std::string host = parsed->host;
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (parsed->host_kind == HostKind::kIpv4 && is_tailscale_ipv4(host)) return url;
  std::string suffix = kMagicDnsSuffix;
  // The length test comes first because the unsigned subtraction would wrap for a host shorter
  // than the suffix. The name is compared as text and not looked up.
  if (parsed->host_kind == HostKind::kDomain && host.size() >= suffix.size() &&
      host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return url;
  }
  throw SyncError("Use this computer's Tailscale IP or MagicDNS URL");
}

}  // namespace kalvix::sync
