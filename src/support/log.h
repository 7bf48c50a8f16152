// Messages the user need not see (a sync that failed, a record that could not be read, a
// refused navigation): one line each on standard error.
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace kalvix::support {

// Writes `line` and a line break to standard error in one write, so that lines written by
// several threads at once never mix.
void log_line(std::string_view line);

template <class... Args>
void log(fmt::format_string<Args...> format, Args&&... args) {
  log_line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace kalvix::support
