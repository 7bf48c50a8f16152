// The error that the shared helpers raise when their input is refused: its text is a sentence
// for the user, passed through the command registry unchanged like a command's own refusal.
#pragma once

#include <stdexcept>

namespace kalvix::support {

class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kalvix::support
