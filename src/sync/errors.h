// A refusal or failure of installation sync, in the words the user sees.
#pragma once

#include <stdexcept>

namespace kalvix::sync {

class SyncError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kalvix::sync
