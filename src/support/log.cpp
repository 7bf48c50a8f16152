/*
 * Builds the line and its break in one buffer, so a single fwrite carries both.
 */
#include "support/log.h"

#include <cstdio>
#include <string>

namespace kalvix::support {

void log_line(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace kalvix::support
