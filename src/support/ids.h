// Record ids in the shape every table uses. (Instants: support/time.h, included here because
// most writers need both.)
#pragma once

#include <string>

#include "support/time.h"

namespace kalvix::support {

// A version-7 UUID in lowercase hyphenated text.
std::string new_id();

}  // namespace kalvix::support
