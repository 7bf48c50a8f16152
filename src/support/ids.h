// Record ids and instants in the shapes every table uses.
#pragma once

#include <chrono>
#include <string>

namespace kalvix::support {

// A version-7 UUID in lowercase hyphenated text.
std::string new_id();
// The current UTC instant as "%Y-%m-%dT%H:%M:%S.mmmZ".
std::string now_iso();
std::string format_iso(std::chrono::system_clock::time_point tp);

}  // namespace kalvix::support
