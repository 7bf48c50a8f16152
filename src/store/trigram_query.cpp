#include "store/trigram_query.h"

#include <algorithm>
#include <vector>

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

// The pattern's literal runs of at least three characters, at most kMaxRuns of them, each cut to
// kMaxRunChars characters.
std::vector<std::string_view> literal_runs(std::string_view like_pattern) {
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= like_pattern.size(); ++i) {
    if (i < like_pattern.size() && like_pattern[i] != '%' && like_pattern[i] != '_') continue;
    std::string_view run = like_pattern.substr(start, i - start);
    if (characters(run) >= 3 && runs.size() < kMaxRuns) {
      runs.push_back(support::utf8_prefix(run, kMaxRunChars));
    }
    start = i + 1;
  }
  return runs;
}

// The length of the well-formed UTF-8 character at the start of `s`, or 0, also when a stray
// continuation byte follows it (which the index would read as part of it). Three of them are
// always one trigram to the index, whose reading of other bytes is not this one's.
std::size_t whole_character(std::string_view s) {
  const std::size_t n = support::utf8_character_length(s);
  if (n == 0 || (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)) return 0;
  return n;
}

void append_quoted(std::string& out, std::string_view text) {
  // A quoted string is taken literally; its own quotes are doubled.
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::optional<std::string> trigram_phrases(std::string_view like_pattern) {
  std::string phrases;
  for (std::string_view run : literal_runs(like_pattern)) {
    if (!phrases.empty()) phrases += " AND ";
    append_quoted(phrases, run);
  }
  if (phrases.empty()) return std::nullopt;
  return phrases;
}

std::optional<std::string> trigram_terms(std::string_view like_pattern) {
  // LIKE reads its pattern up to the first NUL.
  like_pattern = like_pattern.substr(0, like_pattern.find('\0'));
  std::vector<std::string_view> terms;
  auto add = [&](std::string_view window) {
    if (std::find(terms.begin(), terms.end(), window) == terms.end()) terms.push_back(window);
  };
  for (std::string_view run : literal_runs(like_pattern)) {
    // The run's stretches of whole characters, each as the offsets where its characters start,
    // then its end.
    std::vector<std::size_t> chars;
    auto windows = [&] {
      // Every window, also those across the others' seams: a text whose trigrams are common
      // but never side by side (two halves of different words) has few candidates only when the
      // seams are asked for too.
      const std::size_t n = chars.empty() ? 0 : chars.size() - 1;
      for (std::size_t at = 0; at + 3 <= n; ++at)
        add(run.substr(chars[at], chars[at + 3] - chars[at]));
      chars.clear();
    };
    for (std::size_t i = 0; i < run.size();) {
      std::size_t len = whole_character(run.substr(i));
      if (len == 0) {
        windows();
        ++i;
        continue;
      }
      if (chars.empty()) chars.push_back(i);
      i += len;
      chars.push_back(i);
    }
    windows();
  }
  if (terms.empty()) return std::nullopt;
  std::string out;
  for (std::string_view t : terms) {
    if (!out.empty()) out += " AND ";
    append_quoted(out, t);
  }
  return out;
}

}  // namespace kalvix::store
