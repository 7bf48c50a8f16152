// Instants in UTC, in the shapes the tables and files use, and the computer's local time for the
// names a person reads (a file saved at 01:00 in India carries that day, not the UTC one).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kalvix::support {

// "%Y-%m-%dT%H:%M:%S.mmmZ": every instant stored in the database.
std::string format_iso(std::chrono::system_clock::time_point tp);
std::string now_iso();
// Whether the text is an instant in the shape format_iso writes, of a day and time that exist
// (not the 30th of February, nor a 61st second): a stamp the program could have written.
bool is_iso_instant(std::string_view text);
// Reads exactly what format_iso writes (is_iso_instant): nullopt for any other text, and for an
// instant the clock cannot hold (before 1677 or after 2262).
std::optional<std::chrono::system_clock::time_point> parse_iso(std::string_view text);
// strftime in UTC, seconds precision.
std::string format_utc(std::chrono::system_clock::time_point tp, const char* strftime_format);
// strftime on the computer's clock (its time zone, as SQLite's 'localtime' reads it), seconds
// precision; "%z" writes its offset, "+0530".
std::string format_local(std::chrono::system_clock::time_point tp, const char* strftime_format);
// RFC 3339 in UTC with the offset written +00:00 and only the fraction digits needed.
std::string format_rfc3339(std::chrono::system_clock::time_point tp);

}  // namespace kalvix::support
