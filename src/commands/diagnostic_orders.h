// What the lab, USG and X-ray order commands share: the order-date rule, the reading of the
// chosen catalogue ids, money steps, and the reading of lists of argument objects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command.h"

namespace kalvix::commands {

// Absent or blank: today's UTC date. Otherwise the text must be a real calendar date written
// exactly YYYY-MM-DD, and is kept as sent; anything else is refused with
// "order_date must be in YYYY-MM-DD format".
std::string normalize_order_date(const std::optional<std::string>& order_date);

// The ids in the order sent, each trimmed; blank ones and repeats (after trimming) left out.
std::vector<std::string> distinct_catalogue_ids(const std::vector<std::string>& ids);

// ASCII capitals lowered; every other byte as it is.
std::string lower_ascii(std::string text);

// Money arithmetic refuses amounts beyond its range with a sentence of its own.
template <class F>
auto money_step(F&& f) {
  try {
    return f();
  } catch (const std::out_of_range& e) {
    throw app::CommandError(e.what());
  }
}

// A list argument of objects, read field by field with the bridge's argument texts.
class ObjectListArg {
 public:
  // `type_name` names the element type in the texts ("expected struct {type_name}").
  ObjectListArg(const app::CommandContext& ctx, const char* key, const char* type_name);
  std::size_t size() const { return list_->size(); }
  std::string str(std::size_t i, const char* field) const;
  std::optional<std::string> opt_str(std::size_t i, const char* field) const;

 private:
  const app::Json& element(std::size_t i) const;
  const app::CommandContext& ctx_;
  const char* key_;
  const char* type_name_;
  const app::Json* list_;
};

}  // namespace kalvix::commands
