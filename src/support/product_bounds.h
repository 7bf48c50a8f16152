// A product's GST rate and pack size, as the catalogue, the goods receipt's quick create and
// the opening stock store them. Every receipt and sale line of a product is held to the same
// bounds (GST 0 to 100 percent, at most support::kMostUnits units), so a product stored outside
// them could be listed but never received or sold.
#pragma once

#include <cstdint>
#include <string>

#include "support/counts.h"

namespace kalvix::support {

// The words of the receipt's and the sale's own refusal.
inline constexpr const char* kGstRangeText = "GST must be between 0 and 100 percent.";

// False for NaN as well.
constexpr bool gst_percent_in_range(double percent) { return percent >= 0 && percent <= 100; }

constexpr bool units_per_pack_in_range(std::int64_t units) { return units <= kMostUnits; }

inline std::string units_per_pack_range_text() {
  return "Units per pack cannot be more than " + std::to_string(kMostUnits) + " units.";
}

}  // namespace kalvix::support
