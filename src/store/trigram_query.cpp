#include "store/trigram_query.h"

#include "support/unicode.h"

namespace kalvix::store {
namespace {

constexpr std::size_t kMaxRuns = 4;
constexpr std::size_t kMaxRunChars = 32;

std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::optional<std::string> trigram_phrases(std::string_view like_pattern) {
  std::string phrases;
  std::string run;
  std::size_t runs = 0;
  auto flush = [&] {
    if (characters(run) >= 3 && runs < kMaxRuns) {
      ++runs;
      if (!phrases.empty()) phrases += " AND ";
      // A quoted phrase is taken literally; its own quotes are doubled.
      phrases += '"';
      for (char c : support::utf8_prefix(run, kMaxRunChars)) {
        if (c == '"') phrases += '"';
        phrases += c;
      }
      phrases += '"';
    }
    run.clear();
  };
  for (char c : like_pattern) {
    if (c == '%' || c == '_') {
      flush();
    } else {
      run += c;
    }
  }
  flush();
  if (phrases.empty()) return std::nullopt;
  return phrases;
}

}  // namespace kalvix::store
