/*
 * Turns clock instants into text and reads the stored shape back. One strict reader serves both
 * is_iso_instant and parse_iso, but only parse_iso also tests the clock's range, so a stamp of
 * year 9999 passes the first and gives nullopt from the second. The writers split an instant into
 * whole seconds and a fraction, since the calendar functions know only seconds.
 */
#include "support/time.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace kalvix::support {

std::string format_iso(std::chrono::system_clock::time_point tp) {
  auto ms_total =
      std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
  auto secs = static_cast<std::time_t>(ms_total / 1000);
  int ms = static_cast<int>(ms_total % 1000);
  // Division truncates toward zero, so an instant before 1970 leaves a negative remainder. For -1
  // ms, secs 0 and ms -1 become -1 and 999, written 1969-12-31T23:59:59.999Z.
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

std::string now_iso() { return format_iso(std::chrono::system_clock::now()); }

namespace {

// The seconds since 1970 and the milliseconds of a text of the stored shape that names a day and
// a time that exist; nullopt for any other text.
std::optional<std::pair<std::time_t, int>> read_instant(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS.mmmZ
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != kShape.size()) return std::nullopt;
  // Once every position matches, num can read its digits without checks of its own.
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto num = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  std::tm tm{};
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(5, 2) - 1;
  tm.tm_mday = num(8, 2);
  tm.tm_hour = num(11, 2);
  tm.tm_min = num(14, 2);
  tm.tm_sec = num(17, 2);
  // Month 00 is -1 here and passes; timegm then makes it December of the year before, and the
  // comparison below refuses it.
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 59) {
    return std::nullopt;
  }
  // timegm normalizes tm in place, so the fields as read are kept to compare with.
  const std::tm named = tm;
  const std::time_t secs = timegm(&tm);
  // A day the month does not have (the 31st of April) is read as one of the next month.
  if (tm.tm_mday != named.tm_mday || tm.tm_mon != named.tm_mon) return std::nullopt;
  return std::pair{secs, num(20, 3)};
}

}  // namespace

bool is_iso_instant(std::string_view text) { return read_instant(text).has_value(); }

std::optional<std::chrono::system_clock::time_point> parse_iso(std::string_view text) {
  auto instant = read_instant(text);
  if (!instant) return std::nullopt;
  // Beyond the clock's years (its nanoseconds run out in 1677 and 2262) the instant cannot be
  // held: it would come out as another.
  using Clock = std::chrono::system_clock;
  // One second is held back at each end so that adding up to 999 ms cannot overflow.
  const auto reach =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
  if (instant->first > reach || instant->first < -reach) return std::nullopt;
  return Clock::from_time_t(instant->first) + std::chrono::milliseconds(instant->second);
}

std::string format_utc(std::chrono::system_clock::time_point tp, const char* strftime_format) {
  std::time_t t = std::chrono::system_clock::to_time_t(tp);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[128];
  // A result that does not fit the buffer makes strftime return 0, which gives an empty string.
  std::size_t n = std::strftime(buf, sizeof buf, strftime_format, &tm);
  return std::string(buf, n);
}

std::string format_rfc3339(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  // floor, unlike a truncating cast, keeps the fraction non-negative before 1970: -0.25 s is
  // second -1 plus 750000000 ns, written ".750".
  auto secs = floor<seconds>(tp);
  auto nanos = duration_cast<nanoseconds>(tp - secs).count();
  std::string out = format_utc(secs, "%Y-%m-%dT%H:%M:%S");
  char frac[32];
  // The shortest of 0, 3, 6 or 9 digits that loses nothing: 1500000 ns is not whole milliseconds,
  // so it is written ".001500".
  if (nanos == 0) {
    frac[0] = '\0';
  } else if (nanos % 1000000 == 0) {
    std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1000000));
  } else if (nanos % 1000 == 0) {
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1000));
  } else {
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
  }
  return out + frac + "+00:00";
}

std::string format_local(std::chrono::system_clock::time_point tp, const char* strftime_format) {
  std::time_t t = std::chrono::system_clock::to_time_t(tp);
  std::tm tm{};
  // When local time cannot be worked out, the UTC fields stand in, so tm is not left at zeros.
  if (localtime_r(&t, &tm) == nullptr) gmtime_r(&t, &tm);
  char buf[128];
  std::size_t n = std::strftime(buf, sizeof buf, strftime_format, &tm);
  return std::string(buf, n);
}

}  // namespace kalvix::support
