// The paper of a printed page as the page's own @page rule asks for it: thermal rolls and
// labels, dot-matrix forms and office sheets each print at their own size.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kalvix::platform::gtk {

struct PageLayout {
  // Paper in portrait terms, in millimetres; nullopt when the rule names no size.
  std::optional<double> width_mm;
  // nullopt with a width: the length follows the content (a continuous roll or form).
  std::optional<double> height_mm;
  // The printing system's name for a standard sheet ("iso_a4"), when the rule named one.
  std::optional<std::string> paper_name;
  bool landscape = false;
  // top, right, bottom, left; nullopt when the rule gives no usable margin.
  std::optional<std::array<double, 4>> margins_mm;
};

// A CSS length in millimetres ("80mm", "2.5cm", "1in", "12pt", "96px", "0"); nullopt for
// anything else, negative lengths included.
std::optional<double> css_length_mm(std::string_view text);

// Reads the values of the `size` and `margin` descriptors of an @page rule. The page engine
// writes "80mm auto" for a roll whose length follows the content, which CSS itself does not
// accept, so the raw declaration text is read here rather than the browser's parsed copy.
PageLayout parse_page_layout(std::string_view size, std::string_view margin);

// Page length to use for a roll or form whose length follows the content: the measured
// content plus the vertical margins, within sane bounds for a printer.
double auto_page_height_mm(double content_height_mm, const PageLayout& layout);

}  // namespace kalvix::platform::gtk
