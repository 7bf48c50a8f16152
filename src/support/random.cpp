/*
 * Draws random bytes from OpenSSL's generator and writes them out as hexadecimal text.
 */
#include "support/random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace kalvix::support {

std::vector<unsigned char> random_bytes(std::size_t n) {
  std::vector<unsigned char> b(n);
  // For n of 0 the source is not asked.
  if (n && RAND_bytes(b.data(), static_cast<int>(n)) != 1) {
    throw std::runtime_error("The system's random source failed.");
  }
  return b;
}

std::string random_hex(std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  // High half first: the byte 0x3f becomes "3", then "f".
  for (unsigned char c : random_bytes(n)) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace kalvix::support
