// What the lab, USG and X-ray order commands share: the order-date rule, the reading of the
// chosen catalogue ids, money steps and how their lists of objects are read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "commands/money_step.h"

namespace kalvix::commands {

// Absent or blank: today's UTC date. Otherwise the text must be a real calendar date written
// exactly YYYY-MM-DD, and is kept as sent; anything else is refused with
// "order_date must be in YYYY-MM-DD format".
std::string normalize_order_date(const std::optional<std::string>& order_date);

// The ids in the order sent, each trimmed; blank ones and repeats (after trimming) left out.
std::vector<std::string> distinct_catalogue_ids(const std::vector<std::string>& ids);

// ASCII capitals lowered; every other byte as it is.
std::string lower_ascii(std::string text);

// How their list arguments (a template's or a report's fields) have always been read: every
// element is checked to be an object before the first field is read.
inline constexpr app::ListForm kObjectsCheckedFirst = {.check = app::ElementCheck::all_first};

}  // namespace kalvix::commands
