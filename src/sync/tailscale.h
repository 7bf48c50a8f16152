// The Tailscale network as this computer sees it: the Tailscale client's status, this
// computer's Tailscale address and name, and the checks of addresses typed by the user or
// seen on a connection. Installations reach each other only through it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kalvix::sync {

// The TCP port of the sync host and of every report feed.
inline constexpr int kSyncPort = 47831;
// The domain under which Tailscale names the computers of a Tailnet (MagicDNS).
inline constexpr const char* kMagicDnsSuffix = ".ts.net";
// How long the Tailscale client may take to answer before it is killed and counted as failed.
inline constexpr std::chrono::seconds kTailscaleTimeLimit{4};

struct TailscaleIdentity {
  std::string ipv4;                      // this computer's address in 100.64.0.0/10
  std::optional<std::string> host_name;  // as Tailscale reports it
};

// The Tailscale client executables to try, in order: `tailscale` on the search path, and on
// macOS the application bundle's own copy.
std::vector<std::string> tailscale_commands();
// The argument vector that runs one candidate with the given arguments (never a shell).
std::vector<std::string> tailscale_command(const std::string& candidate,
                                           const std::vector<std::string>& args);

// Dotted-decimal IPv4 text inside 100.64.0.0/10.
bool is_tailscale_ipv4(const std::string& text);
// A connection's peer address inside the Tailnet: 100.64.0.0/10 or fd7a:115c:a1e0::/48 (also
// as an IPv4-mapped IPv6 address).
bool is_tailnet_peer(const std::string& address);

// This computer's Tailscale identity; throws SyncError with the user's message when Tailscale
// is missing, stopped, not answering or without a Tailnet address.
TailscaleIdentity tailscale_identity();
// Whether a Tailscale client is installed (not whether it is connected).
bool tailscale_binary_present();
// The operating system's host name, if it has one.
std::optional<std::string> system_hostname();
// The Tailscale host name, else the system's host name, else "unknown".
std::string local_machine_name();

// The URL text trimmed and without trailing "/", when it is an http URL with a host; throws
// SyncError otherwise.
std::string normalized_host_url(const std::string& text);
// normalized_host_url, and the host must be a Tailscale IPv4 address or a MagicDNS name.
std::string validate_tailscale_url(const std::string& text);

}  // namespace kalvix::sync
