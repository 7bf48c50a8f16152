// Random bytes from the system's cryptographic source, for tokens and ids.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kalvix::support {

// Throws std::runtime_error when the source fails: a secret must never come from a weak one.
std::vector<unsigned char> random_bytes(std::size_t n);
// n random bytes as 2n lowercase hexadecimal characters.
std::string random_hex(std::size_t n);

}  // namespace kalvix::support
