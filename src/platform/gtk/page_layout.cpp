/*
 * Turns the raw text of a page's size and margin settings into paper measures in millimetres. Both
 * texts are split into lower-case words, and a word is read as a length, a keyword or the name of
 * a sheet in a fixed table. Size and margin are judged apart, so text that cannot be read leaves
 * its own fields unset and the other's intact. A result with a width but no height still needs a
 * page length, which is worked out from the measured content and the margins found here.
 */
#include "platform/gtk/page_layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace kalvix::platform::gtk {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Runs of whitespace count as one separator, so blank text gives an empty list and no word is ever
// empty.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) out.push_back(lower(text.substr(start, i - start)));
  }
  return out;
}

struct NamedSheet {
  const char* css;
  const char* gtk;  // empty: no standard name, use a custom size
  double width_mm;
  double height_mm;
};

constexpr NamedSheet kSheets[] = {
    {"a3", "iso_a3", 297, 420},          {"a4", "iso_a4", 210, 297},
    {"a5", "iso_a5", 148, 210},          {"b4", "iso_b4", 250, 353},
    {"b5", "iso_b5", 176, 250},          {"jis-b4", "jis_b4", 257, 364},
    {"jis-b5", "jis_b5", 182, 257},      {"letter", "na_letter", 215.9, 279.4},
    {"legal", "na_legal", 215.9, 355.6}, {"ledger", "", 279.4, 431.8},
};

}  // namespace

// The whole text must be one number and one known unit: "12pt" gives 12 * 25.4 / 72, about 4.23,
// while "80", "1em" and "5mm 5mm" give nullopt.
std::optional<double> css_length_mm(std::string_view text) {
  std::string t = lower(text);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  std::size_t start = 0;
  while (start < t.size() && std::isspace(static_cast<unsigned char>(t[start]))) ++start;
  t = t.substr(start);
  if (t.empty()) return std::nullopt;
  double value = 0;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  // from_chars takes a minus sign but no leading plus, so the plus is stepped over here.
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  // from_chars also reads "inf" and "nan", which the finite check turns away.
  if (ec != std::errc() || !std::isfinite(value) || value < 0) return std::nullopt;
  // The unit is a view into t, starting where the number ended, so t must stay unchanged while it
  // is compared.
  std::string_view unit(ptr, static_cast<std::size_t>(last - ptr));
  if (unit.empty()) {
    if (value == 0) return 0.0;
    return std::nullopt;
  }
  if (unit == "mm") return value;
  if (unit == "cm") return value * 10;
  if (unit == "q") return value / 4;
  if (unit == "in") return value * 25.4;
  if (unit == "pt") return value * 25.4 / 72;
  if (unit == "pc") return value * 25.4 / 6;
  if (unit == "px") return value * 25.4 / 96;
  return std::nullopt;
}

PageLayout parse_page_layout(std::string_view size, std::string_view margin) {
  PageLayout layout;

  std::vector<std::string> size_words = words(size);
  if (!size_words.empty() && size_words.back() == "!important") size_words.pop_back();
  std::vector<double> lengths;
  bool auto_seen = false;
  bool valid = true;
  for (const auto& w : size_words) {
    if (w == "portrait") continue;
    if (w == "landscape") {
      layout.landscape = true;
      continue;
    }
    if (w == "auto") {
      auto_seen = true;
      continue;
    }
    // A zero length is no paper size: it fails here, matches no sheet name either, and makes the
    // whole size invalid.
    if (auto mm = css_length_mm(w); mm && *mm > 0) {
      lengths.push_back(*mm);
      continue;
    }
    auto sheet = std::find_if(std::begin(kSheets), std::end(kSheets),
                              [&](const NamedSheet& s) { return w == s.css; });
    // The width check lets only one sheet name through; a second one, as in "a4 a5", falls to the
    // invalid case.
    if (sheet != std::end(kSheets) && !layout.width_mm) {
      layout.width_mm = sheet->width_mm;
      layout.height_mm = sheet->height_mm;
      // Ledger has an empty name in the table, so paper_name stays unset and only its measures
      // describe it.
      if (*sheet->gtk) layout.paper_name = sheet->gtk;
      continue;
    }
    valid = false;
  }
  // Lengths and a sheet name exclude each other in either order, so "a4 80mm" is dropped just like
  // three lengths.
  if (!valid || lengths.size() > 2 || (!lengths.empty() && layout.width_mm)) {
    // A rule we cannot read prints on the printer's default paper rather than a guess.
    layout = PageLayout{};
  } else if (lengths.size() == 2) {
    layout.width_mm = lengths[0];
    layout.height_mm = lengths[1];
  } else if (lengths.size() == 1) {
    layout.width_mm = lengths[0];
    // One length alone is a square page in CSS; with "auto" the roll follows the content.
    if (auto_seen) {
      layout.height_mm.reset();
    } else {
      layout.height_mm = lengths[0];
    }
  }
  // Given lengths already say which side is which, so "100mm 50mm landscape" stays 100 wide and is
  // not turned again.
  if (!lengths.empty()) layout.landscape = false;

  std::vector<std::string> margin_words = words(margin);
  if (!margin_words.empty() && margin_words.back() == "!important") margin_words.pop_back();
  std::vector<double> m;
  for (const auto& w : margin_words) {
    auto mm = css_length_mm(w);
    if (!mm) {
      // One unreadable word, "auto" included, discards the whole margin, since the remaining
      // values would land on the wrong sides.
      m.clear();
      break;
    }
    m.push_back(*mm);
  }
  // Follows the CSS shorthand: "2mm 4mm 6mm" becomes top 2, right 4, bottom 6, left 4. No values,
  // or more than four, leave the margins unset, which differs from a margin of 0.
  switch (m.size()) {
    case 1:
      layout.margins_mm = std::array<double, 4>{m[0], m[0], m[0], m[0]};
      break;
    case 2:
      layout.margins_mm = std::array<double, 4>{m[0], m[1], m[0], m[1]};
      break;
    case 3:
      layout.margins_mm = std::array<double, 4>{m[0], m[1], m[2], m[1]};
      break;
    case 4:
      layout.margins_mm = std::array<double, 4>{m[0], m[1], m[2], m[3]};
      break;
    default:
      break;
  }
  return layout;
}

// With 100 mm of content and margins of 5 at top and bottom, the length is ceil(125 + 10 + 10) =
// 145. Empty or unusable heights count as 0 and, with no margins, end at the lower bound of 20.
double auto_page_height_mm(double content_height_mm, const PageLayout& layout) {
  double vertical = 0;
  if (layout.margins_mm) vertical = (*layout.margins_mm)[0] + (*layout.margins_mm)[2];
  if (!std::isfinite(content_height_mm) || content_height_mm < 0) content_height_mm = 0;
  // The content is measured with the screen's styles; print styles (bold thermal text, other
  // font sizes) run longer, and a bill split across two pages is worse than a little blank
  // paper at its end. The bounds stay inside what print drivers accept.
  double h = std::ceil(content_height_mm * 1.25 + vertical + 10);
  return std::clamp(h, 20.0, 5000.0);
}

}  // namespace kalvix::platform::gtk
