// Minisign public keys and signatures (Ed25519), as used to sign update packages.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix::platform::minisign {

// Every parse or verification failure; the text names what was wrong.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the data
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

std::vector<std::uint8_t> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The key line of a public-key file (base64 of "Ed" + key id + key).
PublicKey parse_public_key_line(std::string_view line);
// The two-line public-key file: an untrusted comment, then the key line.
PublicKey parse_public_key_file(std::string_view text);
// The compiled-in form: base64 of the whole two-line public-key file.
PublicKey decode_public_key(std::string_view base64_of_file);

// The four-line signature file, given as its text or as base64 of its text.
Signature parse_signature(std::string_view text);

// Checks the signature of `data` and the global signature of the trusted comment; throws
// Error when either fails or the signature was made with another key.
void verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data);
// The same for the contents of a file held open as `fd`, read from its start through that
// descriptor (never by a name, which could lead to another file by the time it is read again),
// up to the size it has when the check starts; a prehashed signature is checked without
// reading the whole file into memory.
void verify_open_file(const PublicKey& key, const Signature& sig, int fd);

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_hex(const KeyId& id);

}  // namespace kalvix::platform::minisign
