// Reading a URL the way browsers do (the WHATWG URL standard), as far as the sync code needs:
// whether it parses, its scheme and its host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvix::sync {

enum class HostKind { kNone, kDomain, kIpv4, kIpv6, kOpaque };

struct ParsedUrl {
  std::string scheme;  // lower-cased
  HostKind host_kind = HostKind::kNone;
  // The host as the parser serialises it: a domain lower-cased, an IPv4 address in dotted
  // decimal, an IPv6 address in brackets; empty when there is none.
  std::string host;
  std::optional<int> port;
};

// nullopt when the text is not a valid absolute URL.
std::optional<ParsedUrl> parse_url(std::string_view input);

// A WHATWG IPv4 host ("100.64.0.7", also "0x64.0x40.0.7" or "1681915911") as a 32-bit number.
std::optional<unsigned long> parse_ipv4_host(std::string_view host);

}  // namespace kalvix::sync
