/*
 * Parses minisign keys and signatures and checks them through OpenSSL. Text passes through
 * base64_decode into fixed-size fields, after its length and algorithm mark have been checked.
 * Both verify functions compare key ids first, then hand the data or its BLAKE2b-512 digest to
 * check_signature, which requires two Ed25519 signatures to match. Failures are thrown as Error,
 * so a verify call that returns normally is the sign of success.
 */
#include "platform/minisign.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace kalvix::platform::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns a view into the caller's text, empty when there is nothing but blanks.
std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Lines without their line ends; a final empty line is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // Without a further newline nl is npos and substr takes the rest, so "a\r\nb" gives "a" and
    // "b".
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// These deleters release the OpenSSL handles also when an Error is thrown midway.
struct PkeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// Returns false when the signature does not match, and throws when the check could not be set up.
bool ed25519_verify(const PublicKey& key, std::span<const std::uint8_t> sig,
                    std::span<const std::uint8_t> msg) {
  PkeyPtr pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  if (!pkey) throw Error("The update public key could not be loaded");
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx) throw Error("Out of memory while checking the update signature");
  // No digest is named because Ed25519 does its own hashing. It also needs the message in one
  // call, which is why callers pass it whole.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    throw Error("The update signature could not be checked");
  }
  // The call can also return a negative error code, so only exactly 1 counts as a match.
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()) == 1;
}

// Good for one hash: finish() closes the context, and nothing here starts it again.
class Blake2b512 {
 public:
  Blake2b512() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_blake2b512(), nullptr) != 1) {
      throw Error("BLAKE2b-512 is not available to check the update signature");
    }
  }
  void update(const void* data, std::size_t n) {
    if (EVP_DigestUpdate(ctx_.get(), data, n) != 1) {
      throw Error("Hashing failed while checking the update signature");
    }
  }
  std::array<std::uint8_t, 64> finish() {
    std::array<std::uint8_t, 64> out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), out.data(), &len) != 1 || len != out.size()) {
      throw Error("Hashing failed while checking the update signature");
    }
    return out;
  }

 private:
  MdCtxPtr ctx_;
};

// Comparing ids first lets the error name both keys, where the signature check could only report a
// mismatch.
void check_key_id(const PublicKey& key, const Signature& sig) {
  if (key.key_id != sig.key_id) {
    throw Error("The update signature was made with key " + key_id_hex(sig.key_id) +
                ", not with the trusted key " + key_id_hex(key.key_id));
  }
}

// signed_bytes is the data itself, or its 64-byte digest when the signature is prehashed.
void check_signature(const PublicKey& key, const Signature& sig,
                     std::span<const std::uint8_t> signed_bytes) {
  if (!ed25519_verify(key, sig.signature, signed_bytes)) {
    throw Error("The update package signature is invalid");
  }
  // The trusted comment is bound to this signature by a second signature over both.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  // The order is fixed: the 64 signature bytes, then the comment without its "trusted comment: "
  // prefix. A 10-byte comment makes a 74-byte message.
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (!ed25519_verify(key, sig.global_signature, global)) {
    throw Error("The trusted comment signature of the update is invalid");
  }
}

}  // namespace

std::vector<std::uint8_t> base64_decode(std::string_view text) {
  text = trim(text);
  std::size_t pad = 0;
  // At most two padding signs are removed; a third stays in the text and leads to a refusal below.
  while (pad < 2 && !text.empty() && text.back() == '=') {
    text.remove_suffix(1);
    ++pad;
  }
  // One character left over holds 6 bits, too few for a byte. Padding may be missing, but if
  // present must complete a group of four: "QUI" and "QUI=" pass, "QUI==" does not.
  if (text.size() % 4 == 1 || (pad > 0 && (text.size() + pad) % 4 != 0)) {
    throw Error("invalid base64 text");
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    // A character's position in the alphabet is its 6-bit value.
    const char* p = c == '\0' ? nullptr : std::char_traits<char>::find(kAlphabet, 64, c);
    if (!p) throw Error("invalid base64 text");
    acc = (acc << 6) | static_cast<std::uint32_t>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero, as an encoder writes them.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) throw Error("invalid base64 text");
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes need 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for an input of fewer than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    // One byte fills two characters, the second ending in four zero bits: 0x41 gives "QQ==".
    std::uint32_t v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes fill three characters, the last ending in two zero bits: 0x41 0x42 gives "QUI=".
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string key_id_hex(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Stored little-endian; shown as the number it encodes.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += kHex[*it >> 4];
    out += kHex[*it & 15];
  }
  return out;
}

PublicKey parse_public_key_line(std::string_view line) {
  std::vector<std::uint8_t> raw;
  try {
    raw = base64_decode(line);
  } catch (const Error&) {
    throw Error("The update public key is not valid base64");
  }
  // 42 bytes are 2 for the mark, 8 for the key id and 32 for the key. The size is tested first, so
  // the indexing and the copies below stay in range.
  if (raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
    throw Error("The update public key is not an Ed25519 minisign key");
  }
  PublicKey key;
  std::copy(raw.begin() + 2, raw.begin() + 10, key.key_id.begin());
  std::copy(raw.begin() + 10, raw.end(), key.key.begin());
  return key;
}

PublicKey parse_public_key_file(std::string_view text) {
  auto lines = split_lines(text);
  // One newline after the key line is accepted, but an additional blank line makes three lines and
  // is refused.
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) {
    throw Error("The update public key is not a minisign public key file");
  }
  return parse_public_key_line(lines[1]);
}

PublicKey decode_public_key(std::string_view base64_of_file) {
  std::vector<std::uint8_t> raw;
  try {
    raw = base64_decode(base64_of_file);
  } catch (const Error&) {
    throw Error("The update public key is not valid base64");
  }
  return parse_public_key_file(
      std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

Signature parse_signature(std::string_view text) {
  // Declared outside the branch because text, and the lines split from it, may point into it until
  // the function ends.
  std::string decoded;
  // Base64 has no space or colon, so this prefix tells the plain form from the encoded one.
  if (trim(text).substr(0, kUntrusted.size()) != kUntrusted) {
    try {
      auto raw = base64_decode(text);
      decoded.assign(raw.begin(), raw.end());
    } catch (const Error&) {
      throw Error("The update signature is not a minisign signature");
    }
    text = decoded;
  }
  // Trimming first lets blank lines around the four expected ones pass.
  auto lines = split_lines(trim(text));
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted) {
    throw Error("The update signature is not a minisign signature");
  }
  Signature sig;
  std::vector<std::uint8_t> raw;
  try {
    raw = base64_decode(lines[1]);
  } catch (const Error&) {
    throw Error("The update signature is not valid base64");
  }
  // 74 bytes are 2 for the mark, 8 for the key id and 64 for the signature.
  if (raw.size() != 74 || raw[0] != 'E' || (raw[1] != 'd' && raw[1] != 'D')) {
    throw Error("The update signature uses an unsupported algorithm");
  }
  sig.prehashed = raw[1] == 'D';
  std::copy(raw.begin() + 2, raw.begin() + 10, sig.key_id.begin());
  std::copy(raw.begin() + 10, raw.end(), sig.signature.begin());
  // Kept untrimmed, since the global signature covers these exact bytes and a dropped blank would
  // make it fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  try {
    raw = base64_decode(lines[3]);
  } catch (const Error&) {
    throw Error("The update signature's trusted comment signature is not valid base64");
  }
  if (raw.size() != 64) {
    throw Error("The update signature's trusted comment signature has the wrong length");
  }
  std::copy(raw.begin(), raw.end(), sig.global_signature.begin());
  return sig;
}

void verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
  check_key_id(key, sig);
  if (sig.prehashed) {
    Blake2b512 h;
    h.update(data.data(), data.size());
    auto digest = h.finish();
    check_signature(key, sig, digest);
  } else {
    check_signature(key, sig, data);
  }
}

void verify_open_file(const PublicKey& key, const Signature& sig, int fd) {
  check_key_id(key, sig);
  const char* const unreadable = "The update package could not be read to check its signature";
  struct stat st {};
  // The loop below relies on a known size and on reads at an offset, which a pipe or socket does
  // not offer.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw Error(unreadable);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The file's bytes from its start, a piece at a time, up to the size it had.
  auto read_each = [&](auto&& take) {
    std::vector<std::uint8_t> buf(1 << 16);
    std::uint64_t done = 0;
    while (done < size) {
      // With full reads, a file of 150,000 bytes arrives in pieces of 65,536, 65,536 and 18,928.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buf.size()));
      // pread takes its own offset and leaves the descriptor's position alone. Short reads are
      // fine, as done advances by what arrived.
      ssize_t got = ::pread(fd, buf.data(), want, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw Error(unreadable);
      // The file has become shorter than its size at the start; the signature is then checked
      // against the bytes that were read.
      if (got == 0) break;
      take(buf.data(), static_cast<std::size_t>(got));
      done += static_cast<std::uint64_t>(got);
    }
  };
  if (sig.prehashed) {
    Blake2b512 h;
    read_each([&](const std::uint8_t* data, std::size_t n) { h.update(data, n); });
    auto digest = h.finish();
    check_signature(key, sig, digest);
  } else {
    // This kind signs the data directly, so the whole file has to be gathered in memory.
    std::vector<std::uint8_t> data;
    read_each([&](const std::uint8_t* p, std::size_t n) { data.insert(data.end(), p, p + n); });
    check_signature(key, sig, data);
  }
}

}  // namespace kalvix::platform::minisign
