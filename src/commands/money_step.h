// Money arithmetic (support/money.h) throws std::out_of_range with a sentence for the user when
// an amount leaves the range it reckons in; a handler runs such a step through money_step so the
// sentence reaches the user as the command's refusal.
#pragma once

#include <stdexcept>

#include "app/command.h"

namespace kalvix::commands {

template <class F>
auto money_step(F&& f) {
  try {
    return f();
  } catch (const std::out_of_range& e) {
    throw app::CommandError(e.what());
  }
}

}  // namespace kalvix::commands
