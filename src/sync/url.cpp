/*
 * Splits URL text into scheme, host and port, and rewrites the host so that different spellings of
 * one address come out alike. parse_url cleans the text, reads the scheme, cuts out the authority
 * and, for http, https, ws, wss and ftp, hands the host to parse_special_host, which sorts it into
 * IPv6, IPv4 or domain. parse_ipv4_host also works on its own and turns the looser IPv4 spellings
 * into a number. User names, paths, queries and fragments are skipped and leave no trace in the
 * result. Text that is refused gives nullopt.
 */
#include "sync/url.h"

#include <arpa/inet.h>

#include <cstdint>
#include <vector>

namespace kalvix::sync {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Expects the scheme lower-cased already. For a special scheme parse_url takes "\" as "/" and
// refuses an empty or invalid host; other schemes go through the looser opaque-host branch.
bool is_special(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The caller must have checked is_hex(c); 'F' and 'f' both give 5 + 10 = 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits behind it is copied as it stands, and parse_special_host then
    // refuses the host for it. Decoded text is not decoded again.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Returns at least one part, so callers may use back() unchecked: "1.2." gives "1", "2" and "",
// and an empty text gives one empty part. The parts are views into the caller's text.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part of an IPv4 host: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // A bare "0x" has lost its prefix by now and counts as zero.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // The limit is tested after each digit, so value is at most about 2^40 before it is multiplied
    // by 16 or less, and 64 bits cannot overflow however long the part is.
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // far beyond any valid part
  }
  return value;
}

// Decides whether a host must be read as IPv4: its last label, leaving aside one trailing dot, is
// all digits or 0x with hex digits.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_digit(c);
  if (digits) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2)) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  return false;
}

bool forbidden_domain_code_point(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

std::string dotted(unsigned long v) {
  return std::to_string((v >> 24) & 0xFF) + "." + std::to_string((v >> 16) & 0xFF) + "." +
         std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

// The host of a special URL; nullopt when it is not a valid host.
std::optional<std::pair<HostKind, std::string>> parse_special_host(std::string_view input) {
  if (input.empty()) return std::nullopt;
  if (input.front() == '[') {
    // A lone "[" is its own last character and fails here too, so size() - 2 below cannot wrap
    // round.
    if (input.back() != ']') return std::nullopt;
    std::string inner(input.substr(1, input.size() - 2));
    in6_addr addr{};
    if (inet_pton(AF_INET6, inner.c_str(), &addr) != 1) return std::nullopt;
    char buf[INET6_ADDRSTRLEN];
    // Writing the parsed bytes back gives one spelling: "[0:0:0:0:0:0:0:1]" becomes "[::1]".
    inet_ntop(AF_INET6, &addr, buf, sizeof buf);
    return std::pair{HostKind::kIpv6, "[" + std::string(buf) + "]"};
  }
  // Decoding comes before the checks, so "100%2E64.0.7" is still seen as an IPv4 address and an
  // encoded "/" is still refused.
  std::string domain = percent_decode(input);
  std::string ascii;
  for (char c : domain) {
    // Where char is signed, bytes from 0x80 up are negative and would slip past the comparison
    // below without this cast.
    auto u = static_cast<unsigned char>(c);
    // International names would need IDNA; a Tailnet name or address is plain ASCII.
    if (u >= 0x80) return std::nullopt;
    if (forbidden_domain_code_point(u)) return std::nullopt;
    ascii += lower(c);
  }
  if (ascii.empty()) return std::nullopt;
  if (ends_in_number(ascii)) {
    auto v4 = parse_ipv4_host(ascii);
    if (!v4) return std::nullopt;
    return std::pair{HostKind::kIpv4, dotted(*v4)};
  }
  return std::pair{HostKind::kDomain, ascii};
}

}  // namespace

std::optional<unsigned long> parse_ipv4_host(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Each part but the last stands for exactly one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills all the bytes left over. With three parts the loop runs 5 - 3 = 2 times
  // and the limit is 65536; with a single part it is 256^4.
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    ipv4 += numbers[i] << (8 * (3 - i));
  }
  return static_cast<unsigned long>(ipv4);
}

std::optional<ParsedUrl> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks go everywhere.
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string input;
  for (char c : raw.substr(b, e - b)) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  ParsedUrl url;
  std::size_t i = 0;
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  while (i < input.size() && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' ||
                              input[i] == '-' || input[i] == '.')) {
    url.scheme += lower(input[i]);
    ++i;
  }
  // An address typed without a scheme can still pass: "desk:47831" yields the scheme "desk" and no
  // host. Callers therefore have to check the scheme and host kind, not just that parsing
  // succeeded.
  if (i >= input.size() || input[i] != ':') return std::nullopt;
  ++i;
  // The views from here on point into input, so what goes into the result is copied to strings.
  std::string_view rest = std::string_view(input).substr(i);

  bool special = is_special(url.scheme);
  if (url.scheme == "file") return url;  // never a sync address; its host rules are not needed
  std::string_view authority;
  if (special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::size_t end = rest.find_first_of("/\\?#");
    authority = rest.substr(0, end);
  } else {
    if (rest.substr(0, 2) != "//") return url;  // a path-only URL: no host
    rest.remove_prefix(2);
    std::size_t end = rest.find_first_of("/?#");
    authority = rest.substr(0, end);
  }
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  // The port follows the last ":" outside an IPv6 address's brackets.
  std::string_view host_text = authority;
  std::size_t close = authority.rfind(']');
  std::size_t colon = authority.rfind(':');
  // In "[::1]" the last colon lies before the bracket and belongs to the address; in "[::1]:47831"
  // it lies after it and starts the port.
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    host_text = authority.substr(0, colon);
    std::string_view port = authority.substr(colon + 1);
    // "host:" is accepted with port left unset; no default port is filled in for the scheme.
    if (!port.empty()) {
      long value = 0;
      for (char c : port) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        // Testing inside the loop keeps a long run of digits from overflowing value.
        if (value > 65535) return std::nullopt;
      }
      url.port = static_cast<int>(value);
    }
  }
  if (special) {
    auto host = parse_special_host(host_text);
    if (!host) return std::nullopt;
    url.host_kind = host->first;
    url.host = host->second;
  } else if (!host_text.empty()) {
    // An opaque host is neither decoded nor lower-cased, which is why "%" may stay in it. An empty
    // one is allowed and leaves the kind at kNone.
    for (char c : host_text) {
      auto u = static_cast<unsigned char>(c);
      if (u != '%' && forbidden_domain_code_point(u)) return std::nullopt;
    }
    url.host_kind = HostKind::kOpaque;
    url.host = std::string(host_text);
  }
  return url;
}

}  // namespace kalvix::sync
