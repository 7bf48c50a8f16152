/*
 * Builds a SQLite file holding years of invented clinic history and, on request, a second file
 * with what a reports computer would have pulled from it. Both are made under a ".partial" name
 * and renamed at the end. Between the two steps Generator seeds catalogues, people, products and
 * opening stock, then walks the days in order, since each event draws on what earlier ones left.
 * Purchase batches live in memory and reach the database in finish(), once their stock is final.
 * One Rng feeds every random choice, so an extra or a dropped draw shifts all that follows it.
 */
#include "bench/clinic_generator.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "db/drug_reference.h"
#include "db/open.h"
#include "store/report_feed.h"
#include "support/normalize_key.h"

namespace kalvix::bench {

namespace fs = std::filesystem;

namespace {

// ---- calendar --------------------------------------------------------------------------------

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
  // January and February are counted as the last months of the year before, so the leap day falls
  // at the very end of a year and the month arithmetic below needs no leap-year case.
  y -= m <= 2;
  // An era is 400 years, after which the calendar repeats. Subtracting 399 first makes the
  // truncating division round down for negative years, so yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0 on 1 March. The -3 is converted to unsigned and wraps,
  // which still yields m - 3. For 1970-01-01 the shifted month is 10, so doy = (1530 + 2) / 5 + 0
  // = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // There are 146097 days in an era, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01: era 4, yoe 369 and doe 135080 give 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A calendar date with m from 1 to 12 and d from 1 to 31, as civil_from_days returns it. The
// unsigned fields match the "%02u" used wherever a date is printed.
struct Civil {
  int y;
  unsigned m, d;
};

// Exact inverse of days_from_civil: it moves the origin to 0000-03-01, splits off the 400-year
// era, then the year, and last the month and day within the March-based year. Days before 1970 are
// accepted too, because the era division rounds down.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The three corrections take the leap days out of doe, so that a plain division by 365 finds the
  // year. Day 0 gives doe 135080, and (135080 - 92 + 3 - 0) / 365 = 369, which with era 4 is
  // March-based year 1969.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int y = static_cast<int>(yoe) + static_cast<int>(era) * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0, so 10 and 11 are January and February of the next calendar
  // year; the return line adds that year back. Day 0 has doy 306: mp = 1532 / 153 = 10, d = 306 -
  // 306 + 1 = 1 and m = 1, hence 1970-01-01.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// 0 = Sunday.
int weekday(std::int64_t day) { return static_cast<int>(((day % 7) + 11) % 7); }

// Length of a UTC day in milliseconds. Code below finds an instant's day with a plain ms / kDayMs;
// that truncates towards zero, which equals rounding down only from 1970 onwards. iso_text handles
// earlier instants itself.
constexpr std::int64_t kDayMs = 86400000;

// Writes a day number as YYYY-MM-DD. The fixed width and leading zeros make the text sort in date
// order, which the date columns compared and ordered as text depend on.
std::string date_text(std::int64_t day) {
  Civil c = civil_from_days(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", c.y, c.m, c.d);
  return buf;
}

// Writes an instant as UTC text with milliseconds and a closing Z, always the same width for
// four-digit years, so that comparing two such texts compares the instants.
std::string iso_text(std::int64_t ms) {
  // Rounds down for instants before 1970, so the remainder is never negative. For ms = -1 the day
  // is -1 and the rest is 86399999, which prints as 1969-12-31T23:59:59.999Z.
  std::int64_t day = ms >= 0 ? ms / kDayMs : (ms - kDayMs + 1) / kDayMs;
  std::int64_t rest = ms - day * kDayMs;
  Civil c = civil_from_days(day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", c.y, c.m, c.d,
                static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60),
                static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
  return buf;
}

// Turns the user's end date into a day number and throws with the offending text when it does not
// fit the pattern.
std::int64_t parse_date(const std::string& text) {
  int y = 0;
  unsigned m = 0, d = 0;
  // The length test is needed beside sscanf, which by itself would accept short forms such as
  // 2024-1-5 and ignore anything written after the day.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3 || m < 1 ||
      m > 12 || d < 1 || d > 31) {
    throw std::runtime_error("The end date must be written YYYY-MM-DD: " + text);
  }
  return days_from_civil(y, m, d);
}

// ---- deterministic randomness ------------------------------------------------------------

class Rng {
 public:
  // The seed is spread over 64 bits and offset before use, so seed 0 is as good as any other and
  // neighbouring seeds start from distant states.
  explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL) {}
  // Advances the state by a fixed odd step and returns a scrambled copy of it. The state is the
  // single word s_, so a sequence depends on nothing but the seed and the number of draws made
  // before.
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result is
  // at least 0 and strictly below 1, which the index arithmetic in pick_patient relies on.
  double real() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  // [0, n)
  std::int64_t below(std::int64_t n) {
    // For n of 1 or less the answer is 0 and no number is drawn, so picking from a one-element
    // list leaves the sequence where it was. The other cases use up exactly one draw.
    return n <= 1 ? 0 : static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n));
  }
  // Both ends are included: between(1, 8) can return 1 and 8. With hi equal to lo it returns lo
  // without a draw.
  std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + below(hi - lo + 1); }
  // Uses one draw whatever p is. Because && and || skip their right side, a chance() placed behind
  // another condition is drawn only when that condition lets it through, and moving it changes the
  // later history.
  bool chance(double p) { return real() < p; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // The list must hold at least one element, since below(0) yields index 0. An entry listed
    // several times is picked that many times as often, which kModes uses as its weighting.
    return v[static_cast<std::size_t>(below(static_cast<std::int64_t>(v.size())))];
  }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& v) {
    // N is a compile-time size, so the arrays passed here need no check for being empty as long as
    // they are declared with entries. One draw is used when N is above 1.
    return v[static_cast<std::size_t>(below(N))];
  }
  // A count with the given mean: Poisson for small means, rounded normal for large ones.
  std::int64_t count(double mean) {
    if (mean <= 0) return 0;
    if (mean < 30) {
      // Multiplies uniform draws until the product falls to e^-mean; the number of draws less one
      // is the count. With mean 2 the limit is 0.135: draws of 0.5, 0.6 and 0.4 give 0.5, 0.3 and
      // 0.12, so three draws return 2. The number of draws used varies with the result.
      double l = std::exp(-mean), p = 1.0;
      std::int64_t k = 0;
      do {
        ++k;
        p *= real();
      } while (p > l);
      return k - 1;
    }
    // From a mean of 30 on, a normal value replaces the loop, whose cost grows with the mean. The
    // floor of 1e-12 keeps log away from zero. With mean 100 the spread is 10, so z = 1.5 gives
    // 115; a negative result is cut to 0.
    double u1 = std::max(real(), 1e-12), u2 = real();
    double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    return std::max<std::int64_t>(0, std::llround(mean + z * std::sqrt(mean)));
  }
  // A version-7 UUID stamped with the given instant.
  std::string uuid7(std::int64_t ms) {
    // Two draws supply the random part: bytes 6 to 10 come from a and 11 to 15 from b, each from a
    // different byte position, so no random byte is used twice.
    std::uint64_t a = next(), b = next();
    std::array<unsigned char, 16> x{};
    // The instant goes into the first 48 bits, highest byte first, so ids made for later
    // milliseconds sort after earlier ones. Ids of the same millisecond are in random order.
    for (int i = 0; i < 6; ++i) x[i] = static_cast<unsigned char>(ms >> (40 - 8 * i));
    for (int i = 6; i < 16; ++i)
      x[i] = static_cast<unsigned char>((i < 11 ? a : b) >> (8 * (i % 8)));
    // Puts version 7 in the upper half of byte 6 and the variant bits 10 at the top of byte 8,
    // leaving the rest random. A byte 0xAB becomes 0x7B, and 0xFF in byte 8 becomes 0xBF.
    x[6] = static_cast<unsigned char>(0x70 | (x[6] & 0x0F));
    x[8] = static_cast<unsigned char>(0x80 | (x[8] & 0x3F));
    char out[37];
    std::snprintf(out, sizeof out,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", x[0],
                  x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9], x[10], x[11], x[12], x[13],
                  x[14], x[15]);
    return out;
  }
  // Sixteen random bytes as 32 hexadecimal digits, used as the id of an audit event. Unlike uuid7
  // it carries no time, so these ids say nothing about the order of events.
  std::string hex32() {
    char out[33];
    std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(next()),
                  static_cast<unsigned long long>(next()));
    return out;
  }
  // Draws each digit separately, so leading zeros occur and the length is exactly n. It is text
  // and should stay so: as a number "0042" would lose its zeros.
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + below(10));
    return s;
  }

 private:
  std::uint64_t s_;
};

// Rounds money to two decimals, with halves going away from zero. Amounts are rounded as soon as
// they are derived, so that the stored columns add up and sums do not collect binary fractions.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

// ---- SQLite statements -------------------------------------------------------------------

class Sql {
 public:
  // Prepares one statement for many runs; the persistent flag tells SQLite that it will be kept
  // for long. Failing to compile throws with the SQL text. The connection must outlive the object,
  // because run() asks it for error messages.
  Sql(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in: " + sql);
    }
  }
  ~Sql() { sqlite3_finalize(st_); }
  Sql(const Sql&) = delete;
  Sql& operator=(const Sql&) = delete;

  // The bind methods fill the parameters from left to right, each moving i_ on by one, and return
  // the object for chaining. Calls must therefore follow the order of the ? marks and cover each
  // of them; an absent value needs null() to hold its place.
  Sql& null() {
    sqlite3_bind_null(st_, ++i_);
    return *this;
  }
  Sql& text(std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may be a temporary such
    // as the result of iso_text().
    sqlite3_bind_text(st_, ++i_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // An empty optional binds NULL. The overloads for const char* and std::string below are needed
  // because either type converts equally well to string_view and to optional, and the call would
  // be ambiguous without them. A null const char* also binds NULL.
  Sql& text(const std::optional<std::string>& v) { return v ? text(*v) : null(); }
  Sql& text(const char* v) { return v ? text(std::string_view(v)) : null(); }
  Sql& text(const std::string& v) { return text(std::string_view(v)); }
  Sql& num(std::int64_t v) {
    sqlite3_bind_int64(st_, ++i_, v);
    return *this;
  }
  Sql& real(double v) {
    sqlite3_bind_double(st_, ++i_, v);
    return *this;
  }
  Sql& opt_real(std::optional<double> v) { return v ? real(*v) : null(); }
  Sql& opt_num(std::optional<std::int64_t> v) { return v ? num(*v) : null(); }
  // Executes the statement with the values bound so far and makes it ready for the next row.
  void run() {
    int rc = sqlite3_step(st_);
    // Resetting and clearing come before the result is looked at, so a failed run leaves the
    // object reusable too. Clearing also means that a value never carries over from the previous
    // row: a parameter that is not bound again is NULL.
    i_ = 0;
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    // SQLITE_ROW counts as success as well, so a statement that returns something is accepted; its
    // rows are not read.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sqlite3_sql(st_));
    }
    // Counts successful runs. For the single-row INSERTs this equals the rows written, and run()
    // of Generator reports progress from it; for an UPDATE it says nothing about how many rows
    // changed.
    ++rows_;
  }
  std::int64_t rows() const { return rows_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  int i_ = 0;
  std::int64_t rows_ = 0;
};

// Runs SQL that needs no parameters, and may hold several statements. The error text is copied
// before sqlite3_free releases it, and the quoted SQL is cut to 200 characters, since whole
// trigger bodies pass through here.
void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error(text + " in: " + sql.substr(0, 200));
  }
}

// Calls fn once for each result row with the statement standing on that row. Column pointers are
// valid only until the next step, so fn has to copy what it keeps, as col_text does.
template <class F>
void each_row(sqlite3* db, const char* sql, F&& fn) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  while (sqlite3_step(st) == SQLITE_ROW) fn(st);
  sqlite3_finalize(st);
}

// Copies a text column into a string. NULL comes back as an empty string, so a caller that must
// tell the two apart has to ask SQLite for the column type instead.
std::string col_text(sqlite3_stmt* st, int i) {
  const unsigned char* t = sqlite3_column_text(st, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// ---- JSON payloads of audit events, keyed as the audit triggers key them -----------------

class JsonObj {
 public:
  // Builds one flat JSON object as text, adding members in the order of the calls; a key used
  // twice would appear twice. Keys are written as they are, so they must need no escaping, while
  // values are escaped here.
  JsonObj& str(const char* k, std::string_view v) {
    key(k);
    s_ += '"';
    for (char c : v) {
      if (c == '"' || c == '\\') s_ += '\\';
      if (static_cast<unsigned char>(c) < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        s_ += buf;
        continue;
      }
      s_ += c;
    }
    s_ += '"';
    return *this;
  }
  JsonObj& str(const char* k, const std::optional<std::string>& v) {
    return v ? str(k, std::string_view(*v)) : null(k);
  }
  JsonObj& str(const char* k, const std::string& v) { return str(k, std::string_view(v)); }
  JsonObj& str(const char* k, const char* v) { return str(k, std::string_view(v)); }
  JsonObj& num(const char* k, std::int64_t v) {
    key(k);
    s_ += std::to_string(v);
    return *this;
  }
  // Fifteen significant digits hide binary noise, so 0.1 + 0.2 is written 0.3. A whole number
  // would then lose its point, so ".0" is added: 500 becomes 500.0 and still reads as a real, not
  // as an integer.
  JsonObj& real(const char* k, double v) {
    key(k);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    s_ += buf;
    if (std::string_view(buf).find_first_of(".e") == std::string_view::npos) s_ += ".0";
    return *this;
  }
  JsonObj& null(const char* k) {
    key(k);
    s_ += "null";
    return *this;
  }
  // Returns the text with the closing brace and leaves the object itself unclosed. With no member
  // added the result is {}.
  std::string done() { return s_ + "}"; }

 private:
  void key(const char* k) {
    // The text starts as a single brace, so a length above 1 means that a member is already there
    // and a comma is due.
    s_ += s_.size() > 1 ? ",\"" : "\"";
    s_ += k;
    s_ += "\":";
  }
  std::string s_ = "{";
};

// ---- reference data ------------------------------------------------------------------------

const std::vector<std::string> kMaleNames = {
    "Aarav",   "Vivaan",    "Aditya",   "Arjun",        "Sai",       "Reyansh", "Krishna",
    "Ishaan",  "Rohan",     "Rahul",    "Amit",         "Suresh",    "Ramesh",  "Rajesh",
    "Mahesh",  "Venkatesh", "Srinivas", "Prakash",      "Anil",      "Sunil",   "Vijay",
    "Ajay",    "Sanjay",    "Manoj",    "Deepak",       "Harish",    "Ganesh",  "Naveen",
    "Karthik", "Praveen",   "Mohammed", "Imran",        "Abdul",     "Faisal",  "Joseph",
    "Thomas",  "George",    "Gurpreet", "Harpreet",     "Manish",    "Nikhil",  "Pradeep",
    "Ravi",    "Sandeep",   "Satish",   "Shankar",      "Siddharth", "Vikram",  "Yusuf",
    "Kiran",   "Lokesh",    "Murali",   "Naresh",       "Dinesh",    "Gopal",   "Balaji",
    "Anand",   "Arun",      "Bharat",   "Chandrasekhar"};
const std::vector<std::string> kFemaleNames = {
    "Aadhya",    "Ananya",   "Diya",    "Saanvi",  "Aanya",   "Priya",   "Lakshmi", "Sita",
    "Gita",      "Kavya",    "Pooja",   "Sneha",   "Divya",   "Anjali",  "Swathi",  "Deepika",
    "Meena",     "Radha",    "Sunita",  "Anita",   "Kavitha", "Padma",   "Usha",    "Rekha",
    "Geetha",    "Shobha",   "Vani",    "Bhavani", "Fatima",  "Ayesha",  "Zainab",  "Mary",
    "Elizabeth", "Susan",    "Harleen", "Simran",  "Neha",    "Nisha",   "Ritu",    "Shalini",
    "Sangeetha", "Jyothi",   "Lalitha", "Manjula", "Nandini", "Pallavi", "Ramya",   "Sarala",
    "Tulasi",    "Vasantha", "Yamuna",  "Archana", "Bindu",   "Chitra",  "Durga",   "Hema",
    "Indira",    "Jaya",     "Kamala",  "Latha"};
// Names are chosen by position in these lists, so adding, removing or reordering an entry changes
// which people a given seed produces. Each entry is one word, and new_patient relies on that when
// it splits a name at its first space.
const std::vector<std::string> kSurnames = {
    "Sharma",     "Verma",    "Gupta",     "Reddy",     "Rao",        "Naidu",     "Iyer",
    "Iyengar",    "Nair",     "Menon",     "Pillai",    "Patel",      "Shah",      "Mehta",
    "Desai",      "Joshi",    "Kulkarni",  "Deshpande", "Patil",      "Pawar",     "Singh",
    "Kaur",       "Gill",     "Yadav",     "Mishra",    "Tiwari",     "Pandey",    "Dubey",
    "Chatterjee", "Banerjee", "Mukherjee", "Das",       "Bose",       "Ghosh",     "Sen",
    "Khan",       "Ahmed",    "Sheikh",    "Qureshi",   "D'Souza",    "Fernandes", "Pereira",
    "Chowdary",   "Goud",     "Varma",     "Murthy",    "Shetty",     "Hegde",     "Kamath",
    "Bhat",       "Jain",     "Agarwal",   "Saxena",    "Srivastava", "Chauhan",   "Rathod",
    "Thakur",     "Kumar",    "Prasad",    "Krishnan"};
const std::vector<std::string> kLocalities = {
    "Ameerpet",   "Kukatpally",    "Madhapur",      "Gachibowli",  "Secunderabad",
    "Begumpet",   "Dilsukhnagar",  "LB Nagar",      "Uppal",       "Miyapur",
    "Kondapur",   "Banjara Hills", "Jubilee Hills", "Mehdipatnam", "Tarnaka",
    "Malkajgiri", "Nacharam",      "Habsiguda",     "Attapur",     "Chandanagar"};
const std::vector<std::string> kStreets = {
    "MG Road",   "Station Road",  "Temple Street", "Gandhi Nagar",   "Nehru Colony",
    "Main Road", "Market Street", "Park Lane",     "Lake View Road", "Church Street"};

// Kept in memory for the whole run. Visits, admissions and orders store the doctor's name, while a
// pharmacy sale stores the id as well; fee is the price of the consultation line.
struct Doctor {
  std::string id, name, department;
  double fee;
};

struct Patient {
  std::string id, name, mrn, phone;
};

// A test on offer, used for laboratory and imaging tests alike. Weight is its share among the
// laboratory tests; imaging templates get weight 1 and an empty report_type, and are picked
// evenly.
struct Template {
  std::string id, name, report_type;
  double price;
  double weight;
};

struct TemplateField {
  std::string id, name, unit, range, type;
  int sort;
};

// One receipt line and its stock. Quantities are in single units, not packs, and prices are per
// unit: current starts at quantity plus free and goes down with sales. Other records refer to a
// batch by its index in batches_, which must therefore only ever grow at the end.
struct Batch {
  std::string id, purchase_id, batch_number, expiry, mfg;
  int line;
  std::int64_t product;  // index into products
  std::int64_t quantity, free, current;
  double purchase_price, mrp, sale_price, gst, discount_pct, line_total;
  std::int64_t created_ms, updated_ms = 0;
  std::int64_t expiry_day;
};

// A stocked product together with the state that the simulation keeps for it. Prices in pack_mrp
// are per pack while batches hold unit prices, so units_per_pack, which is at least 1, converts
// between the two.
struct Product {
  std::string id, name, item_type, hsn, manufacturer, schedule, reference_id, classification,
      molecule, strength;
  std::optional<std::string> molecule_key, strength_key;
  double gst;
  std::int64_t units_per_pack;
  bool narcotic;
  double pack_mrp;
  double weight;  // share of sale lines
  double units_per_line;
  std::int64_t supplier;
  std::deque<std::int64_t> batches;  // indexes into batches, oldest first
  std::int64_t available = 0;        // units in unexpired batches
  std::int64_t on_order_until = -1;  // day a pending delivery arrives
};

// The delivery weekday runs from 1 for Monday to 6 for Saturday. simulate_day looks for suppliers
// whose number equals the day's weekday and has no deliveries on Sunday.
struct Supplier {
  std::string id, name, phone;
  int delivery_weekday;
};

// What can happen at one instant of a day. simulate_day turns each kind into a call of the
// matching method, so a new kind needs a case there as well as something that adds it.
enum class Kind {
  kNewPatient,
  kVisit,
  kAdmission,
  kDischarge,
  kLabOrder,
  kXray,
  kUsg,
  kSale,
  kSaleReturn,
  kDelivery,
  kPurchaseReturn,
  kSupplierOrder,
};

// Something due at an instant. The meaning of ref depends on kind: an index into admissions_ for a
// discharge, pending_returns_ for a sale return, suppliers_ for a delivery and purchases_ for a
// purchase return. The other kinds leave it at -1.
struct Event {
  std::int64_t ms;
  Kind kind;
  std::int64_t ref = -1;  // admission, sale, supplier or purchase the event belongs to
};

// Repetition is the weighting: of seven equal entries three are Cash, two UPI, one Card and one
// Insurance, so cash makes up about 43 per cent of payments.
const std::array<const char*, 7> kModes = {"Cash", "Cash", "Cash",     "UPI",
                                           "UPI",  "Card", "Insurance"};

class Generator {
 public:
  // The options are kept by reference and so must outlive the generator. Both days are included in
  // the history, and the seed in the options fixes the starting point of all random choices.
  Generator(sqlite3* db, const GenerateOptions& opts, std::int64_t first_day, std::int64_t last_day)
      : db_(db), opts_(opts), rng_(opts.seed), first_day_(first_day), last_day_(last_day) {}

  void run();
  std::vector<std::pair<std::string, std::int64_t>> counts() const;

 private:
  void say(const std::string& s) {
    if (opts_.progress) opts_.progress(s);
  }
  std::string doc_number(const char* prefix, std::int64_t ms);
  void audit(std::int64_t ms, const char* action, const char* entity, const std::string& record,
             std::string after, std::optional<std::string> before = std::nullopt,
             std::optional<std::string> actor = std::nullopt,
             std::optional<std::string> reason = std::nullopt);

  void load_catalogues();
  void make_people();
  void make_products();
  void opening_stock();
  double day_weight(std::int64_t day) const;
  void simulate_day(std::int64_t day, double scale);
  std::int64_t clinic_time(std::int64_t day);

  std::int64_t pick_patient();
  std::int64_t new_patient(std::int64_t ms);
  std::string phone();
  void visit(std::int64_t ms, std::int64_t patient, bool new_patient);
  void admission(std::int64_t ms);
  void discharge(std::int64_t ms, std::int64_t admission);
  void lab_order(std::int64_t ms);
  void imaging_order(std::int64_t ms, bool xray);
  void sale(std::int64_t ms);
  void sale_return(std::int64_t ms, std::int64_t sale);
  void delivery(std::int64_t ms, std::int64_t supplier);
  void purchase_return(std::int64_t ms, std::int64_t purchase);
  void supplier_order(std::int64_t ms);
  void finish();

  struct Line {
    std::string description;
    double quantity, unit_price;
  };
  // Inserts a patient bill with its lines and payments; returns its id.
  std::string invoice(std::int64_t ms, const char* prefix, const char* source_type,
                      const std::optional<std::string>& source_id, const std::string& patient_id,
                      const std::vector<Line>& lines, double discount, bool may_void,
                      bool* voided = nullptr);
  void take_stock(Batch& b, std::int64_t qty, std::int64_t ms);
  void return_stock(Batch& b, std::int64_t qty, std::int64_t ms);
  void refresh_available(Product& p, std::int64_t day);

  // The connection belongs to the caller, who must have opened a transaction before run() and must
  // close the connection only after this object is gone, because the prepared statements below
  // hold on to it.
  sqlite3* db_;
  const GenerateOptions& opts_;
  Rng rng_;
  std::int64_t first_day_, last_day_, today_ = 0;
  // Next free number for each series and month. doc_number hands numbers out from here, and
  // finish() stores the map, so that numbering can go on from where the history stops.
  std::map<std::string, std::int64_t> counters_;

  std::vector<Doctor> doctors_;
  std::vector<Patient> patients_;
  std::vector<Template> lab_templates_;
  std::unordered_map<std::string, std::vector<TemplateField>> lab_fields_;
  double lab_weight_total_ = 0;
  std::vector<Template> xray_templates_, usg_templates_;
  std::vector<Product> products_;
  // Running total of the products' sale shares, in the order of products_ and ending at about 1.
  // sale() searches it with a random number, so it must stay sorted and have one entry for each
  // product.
  std::vector<double> product_cdf_;
  std::vector<Supplier> suppliers_;
  std::vector<Batch> batches_;
  std::vector<std::string> storage_locations_;
  std::string opening_purchase_id_;

  // What discharge() needs to know days later. It holds copies of the names and the room rate, not
  // references, because patients_ moves its elements when it grows.
  struct Admission {
    std::string id, patient_id, doctor, ward, reason;
    std::int64_t admitted_ms, patient;
    double room_rate;
  };
  std::vector<Admission> admissions_;
  // A sale waiting for its return. The vectors run in parallel, one entry for each bill line, and
  // return_line is a position in all of them. In lines, the second value is an index into
  // batches_.
  struct SaleRef {
    std::string id, bill_number;
    std::vector<std::pair<std::string, std::int64_t>> lines;  // sale item id, batch
    std::vector<std::int64_t> quantities;
    std::vector<double> unit_prices, gsts;
    double refund;
    std::int64_t return_line;
    std::int64_t return_qty;
  };
  std::vector<SaleRef> pending_returns_;
  struct PurchaseRef {
    std::string id, grn, supplier_id;
    std::vector<std::int64_t> batches;
  };
  std::vector<PurchaseRef> purchases_;
  // Follow-up events by the day they are due. An entry must be for a day after the one being
  // simulated, since simulate_day takes out a day's list before it runs that day's events.
  std::map<std::int64_t, std::vector<Event>> scheduled_;

  double lines_per_day_ = 0;
  std::int64_t audit_rows_ = 0;

  // Statements, prepared once.
  std::unique_ptr<Sql> ins_patient_, ins_visit_, ins_admission_, ins_summary_, ins_invoice_,
      ins_item_, ins_payment_, ins_lab_, ins_lab_field_, ins_xray_, ins_usg_, ins_sale_,
      ins_sale_item_, ins_sale_payment_, ins_sale_return_, ins_sale_return_item_, ins_purchase_,
      ins_purchase_payment_, ins_purchase_return_, ins_purchase_return_item_, ins_credit_,
      ins_credit_refund_, ins_supplier_order_, ins_audit_, ins_link_;
};

// Hands out numbers that start again at 1 each month, separately for each prefix. The first RPN
// number of March 2024 has the key RPN-202403 and reads RPN/2024/03/0001, the next one ends in
// 0002. Visits, admissions and their invoices all use RPN and so share one series. Above 9999 the
// number simply grows longer.
std::string Generator::doc_number(const char* prefix, std::int64_t ms) {
  Civil c = civil_from_days(ms / kDayMs);
  char key[32];
  std::snprintf(key, sizeof key, "%s-%04d%02u", prefix, c.y, c.m);
  // A new key is stored with 1, and the increment below leaves the following number in the map.
  // What finish() writes is thus the next number to use, not the last one used.
  auto [it, fresh] = counters_.try_emplace(key, 1);
  std::int64_t n = it->second++;
  char out[48];
  std::snprintf(out, sizeof out, "%s/%04d/%02u/%04lld", prefix, c.y, c.m,
                static_cast<long long>(n));
  return out;
}

// Writes one event of the audit trail. Note that the arguments do not follow the order of the
// columns: after is given before the optional before, actor and reason. Events go in as they are
// generated, so a payment made days later is written along with its invoice, ahead of events with
// an earlier time.
void Generator::audit(std::int64_t ms, const char* action, const char* entity,
                      const std::string& record, std::string after,
                      std::optional<std::string> before, std::optional<std::string> actor,
                      std::optional<std::string> reason) {
  ins_audit_->text(rng_.hex32())
      .text(iso_text(ms))
      .text(actor)
      .text(action)
      .text(entity)
      .text(record)
      .text(reason)
      .text(before)
      .text(after)
      .run();
  ++audit_rows_;
}

std::int64_t Generator::clinic_time(std::int64_t day) {
  // 09:00 to 21:00 India time, busiest before noon and in the early evening.
  double h = rng_.chance(0.6) ? 9.0 + rng_.real() * 4.5 : 13.5 + rng_.real() * 7.5;
  // Subtracting 5.5 hours turns India time into UTC. Nine o'clock becomes 03:30 UTC and nine in
  // the evening 15:30, so the instant stays within the same UTC day and ms / kDayMs gives back the
  // day passed in.
  return day * kDayMs + static_cast<std::int64_t>((h - 5.5) * 3600000.0) + rng_.below(60000);
}

double Generator::day_weight(std::int64_t day) const {
  // Indexed as weekday() counts, with Sunday first. The month table has an unused entry at 0, so
  // that months 1 to 12 index it directly.
  static const double kWeekday[7] = {0.35, 1.3, 1.1, 1.05, 1.05, 1.0, 0.85};
  // Monsoon fevers, winter coughs, a quieter hot summer.
  static const double kMonth[13] = {0,    1.1, 1.0, 0.95, 0.85, 0.85, 1.05,
                                    1.25, 1.3, 1.2, 1.0,  1.0,  1.1};
  Civil c = civil_from_days(day);
  // Business grows in a straight line from 0.7 on the first day to 1.3 on the last. The lower
  // limit of 1 avoids dividing by zero when the history is a single day.
  double growth = 0.7 + 0.6 * static_cast<double>(day - first_day_) /
                            static_cast<double>(std::max<std::int64_t>(1, last_day_ - first_day_));
  return kWeekday[weekday(day)] * kMonth[c.m] * growth;
}

void Generator::load_catalogues() {
  // The clinic prices the tests it offers; the seeded single tests start at 0.
  static const std::map<std::string, double> kPrices = {{"lab_ind_fbs", 80},
                                                        {"lab_ind_ppbs", 80},
                                                        {"lab_ind_rbs", 70},
                                                        {"lab_ind_hba1c", 450},
                                                        {"lab_ind_t3", 500},
                                                        {"lab_ind_ft3", 650},
                                                        {"lab_ind_widal", 200},
                                                        {"lab_ind_mp", 150},
                                                        {"lab_ind_dengue", 900},
                                                        {"lab_ind_crp", 400},
                                                        {"lab_ind_blood_group", 100},
                                                        {"lab_ind_pregnancy", 150},
                                                        {"lab_ind_urine_complete", 150},
                                                        {"lab_ind_ra", 350},
                                                        {"lab_ind_bt_ct", 120},
                                                        {"lab_ind_pt_aptt", 600},
                                                        {"lab_ind_ferritin", 700},
                                                        {"lab_ind_stool_complete", 150},
                                                        {"lab_tmpl_custom_lipid", 550},
                                                        {"lab_tmpl_custom_electrolytes", 450},
                                                        {"lab_tmpl_custom_renal", 450},
                                                        {"lab_tmpl_custom_liver", 500}};
  // How often each test is ordered, relative to the others. The figures need not add up to
  // anything, because the total is summed while loading. A template without an entry here is never
  // ordered.
  static const std::map<std::string, double> kWeights = {{"lab_tmpl_cbc", 20},
                                                         {"lab_ind_rbs", 9},
                                                         {"lab_ind_fbs", 7},
                                                         {"lab_ind_ppbs", 5},
                                                         {"lab_tmpl_urine_re", 8},
                                                         {"lab_tmpl_rft", 5},
                                                         {"lab_tmpl_lft", 4},
                                                         {"lab_ind_hba1c", 5},
                                                         {"lab_ind_t3", 4},
                                                         {"lab_ind_widal", 4},
                                                         {"lab_ind_dengue", 3},
                                                         {"lab_ind_mp", 3},
                                                         {"lab_tmpl_custom_lipid", 4},
                                                         {"lab_tmpl_serology", 2},
                                                         {"lab_ind_crp", 2},
                                                         {"lab_tmpl_urine_cs", 1},
                                                         {"lab_tmpl_blood_cs", 0.5},
                                                         {"lab_ind_blood_group", 2},
                                                         {"lab_ind_pregnancy", 1.5},
                                                         {"lab_tmpl_custom_electrolytes", 1.5},
                                                         {"lab_tmpl_coag", 1},
                                                         {"lab_ind_ferritin", 1},
                                                         {"lab_ind_ra", 1},
                                                         {"lab_ind_bt_ct", 1},
                                                         {"lab_ind_stool_complete", 1}};
  // Prices are set before the catalogue is read below, so the templates in memory carry the new
  // ones and bills agree with the table. An id that the table lacks updates no row and raises no
  // error.
  Sql price(db_, "UPDATE lab_test_templates SET default_price = ?, updated_at = ? WHERE id = ?");
  for (const auto& [id, p] : kPrices) {
    price.real(p).text(iso_text(first_day_ * kDayMs + 4 * 3600000)).text(id).run();
  }
  // The ORDER BY matters: a random number is matched to a test by its place in this list, so
  // without a fixed order the same seed could choose other tests.
  each_row(db_, "SELECT id, name, report_type, default_price FROM lab_test_templates ORDER BY id",
           [&](sqlite3_stmt* st) {
             std::string id = col_text(st, 0);
             auto w = kWeights.find(id);
             if (w == kWeights.end()) return;
             lab_templates_.push_back(
                 {id, col_text(st, 1), col_text(st, 2), sqlite3_column_double(st, 3), w->second});
             lab_weight_total_ += w->second;
           });
  each_row(db_,
           "SELECT template_id, id, field_name, COALESCE(unit, ''), COALESCE(reference_range, ''), "
           "field_type, sort_order FROM lab_test_template_fields ORDER BY template_id, sort_order",
           [&](sqlite3_stmt* st) {
             // Grouped by template and in sort order, ready for lab_order to copy into each
             // report. Missing units and ranges arrive as empty strings and are turned back into
             // NULL when they are written.
             lab_fields_[col_text(st, 0)].push_back({col_text(st, 1), col_text(st, 2),
                                                     col_text(st, 3), col_text(st, 4),
                                                     col_text(st, 5), sqlite3_column_int(st, 6)});
           });
  // Both imaging catalogues have the same columns, so one query text serves them with the table
  // name filled in. Names come from this list alone, which is why joining them into the SQL is
  // enough.
  for (auto [table, out] : {std::pair{"xray_test_templates", &xray_templates_},
                            std::pair{"usg_test_templates", &usg_templates_}}) {
    std::string sql = std::string("SELECT id, name, default_price FROM ") + table + " ORDER BY id";
    each_row(db_, sql.c_str(), [&](sqlite3_stmt* st) {
      out->push_back({col_text(st, 0), col_text(st, 1), "", sqlite3_column_double(st, 2), 1});
    });
  }
  // Orders pick from these lists without looking at their size, so an empty one has to stop the
  // run here. For laboratory tests the list is also empty when no template id appears among the
  // weights above.
  if (lab_templates_.empty() || xray_templates_.empty() || usg_templates_.empty()) {
    throw std::runtime_error("the seeded test catalogue is missing");
  }
}

void Generator::make_people() {
  // 03:00 UTC on the first day, which is 08:30 in India and half an hour before the earliest
  // simulated event, so doctors and suppliers exist before anyone needs them.
  std::int64_t t0 = first_day_ * kDayMs + 3 * 3600000;
  struct Spec {
    const char* speciality;
    const char* department;
    int count;
    double fee;
  };
  const Spec specs[] = {{"General Medicine", "General Medicine", 5, 300},
                        {"Paediatrics", "Paediatrics", 3, 350},
                        {"Obstetrics and Gynaecology", "Gynaecology", 3, 400},
                        {"Orthopaedics", "Orthopaedics", 2, 450},
                        {"ENT", "ENT", 2, 350},
                        {"Dermatology", "Dermatology", 2, 400},
                        {"Cardiology", "Cardiology", 2, 600},
                        {"General Surgery", "Surgery", 2, 450},
                        {"Ophthalmology", "Ophthalmology", 1, 350},
                        {"Dentistry", "Dental", 2, 250}};
  Sql spec(db_, "INSERT INTO doctor_specialities (id, name, created_at) VALUES (?, ?, ?)");
  Sql desig(db_, "INSERT INTO doctor_designations (id, name, created_at) VALUES (?, ?, ?)");
  Sql council(db_, "INSERT INTO medical_councils (id, name, created_at) VALUES (?, ?, ?)");
  Sql doc(db_,
          "INSERT INTO doctors (id, name, registration_number, phone, degree, speciality_id, "
          "designation_id, medical_council_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  std::vector<std::string> designation_ids, council_ids;
  for (const char* d :
       {"Consultant", "Senior Consultant", "Resident Medical Officer", "Visiting Consultant"}) {
    designation_ids.push_back(rng_.uuid7(t0));
    desig.text(designation_ids.back()).text(d).text(iso_text(t0)).run();
  }
  for (const char* c : {"Telangana State Medical Council", "Andhra Pradesh Medical Council",
                        "Karnataka Medical Council", "National Medical Commission"}) {
    council_ids.push_back(rng_.uuid7(t0));
    council.text(council_ids.back()).text(c).text(iso_text(t0)).run();
  }
  // The registration number rises by a random step for each doctor and therefore never repeats. It
  // is raised inside the insert below, and the audit event after it reads the same value, so the
  // two must stay in this order.
  int reg = 40000 + static_cast<int>(rng_.below(20000));
  for (const Spec& s : specs) {
    std::string sid = rng_.uuid7(t0);
    spec.text(sid).text(s.speciality).text(iso_text(t0)).run();
    for (int i = 0; i < s.count; ++i) {
      bool female = rng_.chance(0.45);
      std::string name =
          "Dr. " + rng_.pick(female ? kFemaleNames : kMaleNames) + " " + rng_.pick(kSurnames);
      Doctor d{rng_.uuid7(t0), name, s.department, s.fee};
      // The departments are compared as std::string because the field is a const char*, where ==
      // would compare addresses and not text.
      std::string degree = s.department == std::string("Dental")             ? "BDS, MDS"
                           : s.department == std::string("General Medicine") ? "MBBS, MD"
                                                                             : "MBBS, MS";
      doc.text(d.id)
          .text(d.name)
          .text("REG-" + std::to_string(reg += static_cast<int>(rng_.between(7, 900))))
          .text(phone())
          .text(degree)
          .text(sid)
          .text(rng_.pick(designation_ids))
          .text(rng_.pick(council_ids))
          .text(iso_text(t0))
          .run();
      audit(t0, "insert", "doctors", d.id,
            JsonObj()
                .str("name", d.name)
                .str("registrationNumber", "REG-" + std::to_string(reg))
                .done());
      doctors_.push_back(std::move(d));
    }
  }
  const char* supplier_names[] = {"Sri Venkateswara Pharma Distributors",
                                  "Lakshmi Medical Agencies",
                                  "Apollo Pharma Traders",
                                  "Sai Krishna Drug House",
                                  "Balaji Surgicals and Pharma",
                                  "Deccan Medical Distributors",
                                  "Hyderabad Drug Agencies",
                                  "Sri Sai Pharma",
                                  "Medplus Wholesale",
                                  "Raghavendra Medicals",
                                  "Vijaya Pharma Distributors",
                                  "Krishna Drug Agencies",
                                  "Sunrise Healthcare Distributors",
                                  "Annapurna Pharma",
                                  "Global Medical Agencies",
                                  "Jeevan Drug House",
                                  "Amrutha Pharma",
                                  "Srinivasa Medical Stores Wholesale",
                                  "Navya Pharma Distributors",
                                  "Mahalakshmi Agencies"};
  Sql sup(db_,
          "INSERT INTO suppliers (id, name, phone, address, created_at) VALUES (?, ?, ?, ?, ?)");
  // Deals the weekdays 1 to 6 out in turn. With twenty suppliers Monday and Tuesday get four of
  // them and the other four working days three each, so stock arrives on six days a week.
  int wd = 1;
  for (const char* n : supplier_names) {
    Supplier s{rng_.uuid7(t0), n, phone(), wd};
    wd = wd % 6 + 1;
    sup.text(s.id)
        .text(s.name)
        .text(s.phone)
        .text(std::to_string(rng_.between(1, 99)) + ", " + rng_.pick(kStreets) + ", " +
              rng_.pick(kLocalities) + ", Hyderabad")
        .text(iso_text(t0))
        .run();
    audit(t0, "insert", "suppliers", s.id,
          JsonObj().str("name", s.name).str("phone", s.phone).done());
    suppliers_.push_back(std::move(s));
  }
  Sql loc(db_,
          "INSERT INTO storage_locations (id, name, rack, shelf, bin, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?)");
  // Six racks of four shelves give 24 places, and the cold store added below makes 25. finish()
  // spreads the products over them by their index.
  for (int r = 1; r <= 6; ++r) {
    for (int s = 1; s <= 4; ++s) {
      std::string id = rng_.uuid7(t0);
      loc.text(id)
          .text("Main store")
          .text("R" + std::to_string(r))
          .text("S" + std::to_string(s))
          .null()
          .text(iso_text(t0))
          .run();
      storage_locations_.push_back(id);
    }
  }
  std::string fridge = rng_.uuid7(t0);
  loc.text(fridge).text("Cold storage").text("Fridge 1").null().null().text(iso_text(t0)).run();
  storage_locations_.push_back(fridge);
}

// Ten digits, the first from 6 to 9. Numbers are drawn independently, so nothing prevents two
// people from sharing one.
std::string Generator::phone() { return std::to_string(rng_.between(6, 9)) + rng_.digits(9); }

// Derives the form of a product from words in its name; the comparison is case-sensitive. The
// first match wins, so the order of the tests counts: a name with both Injection and Powder is an
// Injection. The result also decides how much of it a customer buys.
std::string item_type_of(const std::string& name) {
  auto has = [&](const char* w) { return name.find(w) != std::string::npos; };
  if (has("Tablet")) return "Tablet";
  if (has("Capsule")) return "Capsule";
  if (has("Syrup") || has("Oral Liquid") || has("Suspension") || has("Solution")) return "Syrup";
  if (has("Injection") || has("Infusion")) return "Injection";
  if (has("Cream") || has("Ointment") || has("Gel") || has("Lotion")) return "Ointment";
  if (has("Drop")) return "Drops";
  if (has("Inhaler") || has("Rotacap") || has("Respule")) return "Inhaler";
  if (has("Powder") || has("Sachet") || has("Granules")) return "Powder";
  return "Other";
}

void Generator::make_products() {
  // Distinct products of the shipped drug-reference list, one row per name and manufacturer
  // with its molecules joined, as the catalogue keeps them.
  struct Ref {
    // One product gathered from several rows of the list. The plain fields come from the first row
    // seen, and the two vectors collect a value from each row that has one.
    std::string id, name, manufacturer, schedule, hsn, classification;
    std::vector<std::string> molecules, strengths;
    std::int64_t upp;
    double gst;
  };
  std::vector<Ref> refs;
  std::map<std::pair<std::string, std::string>, std::size_t> seen;
  db::DrugReferenceReader reader(db::shipped_drug_reference_csv());
  while (auto row = reader.next()) {
    // The map remembers where a name and manufacturer were first seen, so later rows find their
    // product by index. An index stays valid while refs grows; a pointer would not.
    auto key = std::make_pair(row->product_name, row->manufacturer_name.value_or(""));
    auto [it, fresh] = seen.try_emplace(key, refs.size());
    if (fresh) {
      // Values missing from the list get defaults so that a product can be sold: one unit per pack
      // and 12 per cent GST among them.
      refs.push_back({row->reference_id,
                      row->product_name,
                      key.second,
                      row->drug_schedule.value_or(""),
                      row->hsn_code.value_or("3004"),
                      row->classification_name.value_or(""),
                      {},
                      {},
                      row->units_per_pack.value_or(1),
                      row->gst_percent.value_or(12)});
    }
    Ref& r = refs[it->second];
    if (row->molecule_name) r.molecules.push_back(*row->molecule_name);
    if (row->composition_strength) r.strengths.push_back(*row->composition_strength);
  }
  // A clinic pharmacy stocks a few thousand of them.
  std::size_t want = std::min<std::size_t>(refs.size(), 2400);
  // A partial shuffle: position i receives a random one of the entries not yet placed. After want
  // steps the front of the list is a fair choice without repeats, and resize() drops the rest. The
  // order matters too, as it becomes the sales rank below.
  for (std::size_t i = 0; i < want; ++i) {
    std::size_t j =
        i + static_cast<std::size_t>(rng_.below(static_cast<std::int64_t>(refs.size() - i)));
    std::swap(refs[i], refs[j]);
  }
  refs.resize(want);
  std::int64_t t0 = first_day_ * kDayMs + 3 * 3600000 + 600000;
  Sql ins(db_,
          "INSERT INTO products (id, name, item_type, gst_percent, hsn_code, units_per_pack, "
          "minimum_stock, reorder_quantity, created_at, manufacturer_name, drug_schedule, "
          "is_narcotic, reference_product_id, classification_name, molecule_name, "
          "composition_strength, molecule_key, strength_key) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  double total = 0;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    Ref& r = refs[i];
    Product p;
    p.id = rng_.uuid7(t0);
    p.name = r.name;
    p.item_type = item_type_of(r.name);
    p.hsn = r.hsn;
    p.manufacturer = r.manufacturer;
    p.schedule = r.schedule;
    p.reference_id = r.id;
    p.classification = r.classification;
    auto join = [](const std::vector<std::string>& v) {
      std::string s;
      for (const auto& x : v) s += (s.empty() ? "" : " + ") + x;
      return s;
    };
    p.molecule = join(r.molecules);
    p.strength = join(r.strengths);
    p.molecule_key = support::normalize_key(p.molecule);
    p.strength_key = support::normalize_key(p.strength);
    p.gst = r.gst;
    p.units_per_pack = std::max<std::int64_t>(1, r.upp);
    p.narcotic = r.classification == "Narcotics";
    // The power bends prices towards the cheap end between 15 and 665. A draw of 0.5 gives 0.5^2.2
    // = 0.218, hence about 156 for a pack, where an even spread would give 340.
    p.pack_mrp = round2(15.0 + std::pow(rng_.real(), 2.2) * 650.0);
    // Sales fall off with rank: the first product weighs 1, the second about 0.55 and the tenth
    // about 0.14. A few products therefore collect long histories while most sell rarely.
    p.weight = 1.0 / std::pow(static_cast<double>(i + 1), 0.85);
    bool unit_sold = p.item_type == "Tablet" || p.item_type == "Capsule";
    // Expected units on one bill line, used to size the stock. A strip of 10 tablets counts as 10
    // and a strip of 15 as 12, the upper limit; other forms are bought singly or in pairs.
    p.units_per_line =
        unit_sold ? std::min<double>(12.0, static_cast<double>(p.units_per_pack)) : 1.3;
    p.supplier = rng_.below(static_cast<std::int64_t>(suppliers_.size()));
    total += p.weight;
    ins.text(p.id)
        .text(p.name)
        .text(p.item_type)
        .real(p.gst)
        .text(p.hsn)
        .num(p.units_per_pack)
        .num(unit_sold ? 20 : 2)
        .null()
        .text(iso_text(t0))
        .text(p.manufacturer)
        .text(p.schedule.empty() ? std::optional<std::string>() : p.schedule)
        .num(p.narcotic ? 1 : 0)
        .text(p.reference_id)
        .text(p.classification.empty() ? std::optional<std::string>() : p.classification)
        .text(p.molecule.empty() ? std::optional<std::string>() : p.molecule)
        .text(p.strength.empty() ? std::optional<std::string>() : p.strength)
        .text(p.molecule_key)
        .text(p.strength_key)
        .run();
    audit(t0, "insert", "products", p.id,
          JsonObj()
              .str("name", p.name)
              .str("itemType", p.item_type)
              .str("drugSchedule", p.schedule.empty() ? std::optional<std::string>() : p.schedule)
              .num("isNarcotic", p.narcotic ? 1 : 0)
              .done());
    products_.push_back(std::move(p));
  }
  double acc = 0;
  for (Product& p : products_) {
    // Dividing by the total turns the weights into shares that add up to 1. opening_stock() and
    // delivery() multiply the shares by the day's sale lines, so this has to happen before either
    // of them runs.
    p.weight /= total;
    acc += p.weight;
    product_cdf_.push_back(acc);
  }
}

// Drops used-up and soon expiring batches from the front of the queue and takes what they still
// held out of available. It stops at the first batch that can be sold, so later ones are looked at
// only when they reach the front. Callers run it before trusting available or batches.front().
void Generator::refresh_available(Product& p, std::int64_t day) {
  while (!p.batches.empty()) {
    Batch& b = batches_[static_cast<std::size_t>(p.batches.front())];
    // Batches are sold no later than a month before they expire.
    if (b.current > 0 && b.expiry_day > day + 30) break;
    p.available -= b.current;
    p.batches.pop_front();
  }
}

// Lowers a batch and its product together. It does not check the amount, so callers must ask for
// no more than current; both do, by taking a minimum or a quarter of it.
void Generator::take_stock(Batch& b, std::int64_t qty, std::int64_t ms) {
  b.current -= qty;
  // Keeps the latest time, because the void of a sale is processed with that sale although it
  // happens up to two hours later, and a sale in between must not set the time back.
  b.updated_ms = std::max(b.updated_ms, ms);
  products_[static_cast<std::size_t>(b.product)].available -= qty;
}

// Puts units back into a batch. The argument must be an element of batches_ itself and not a copy,
// since its index is worked out from its address.
void Generator::return_stock(Batch& b, std::int64_t qty, std::int64_t ms) {
  b.current += qty;
  b.updated_ms = std::max(b.updated_ms, ms);
  Product& p = products_[static_cast<std::size_t>(b.product)];
  // Only batches still on the shelf count towards what can be sold.
  if (std::find(p.batches.begin(), p.batches.end(),
                static_cast<std::int64_t>(&b - batches_.data())) != p.batches.end()) {
    p.available += qty;
  }
}

void Generator::opening_stock() {
  // The pharmacy started with an opening-stock import: one receipt holding a batch of every
  // product, about two months of its sales.
  std::int64_t ms = first_day_ * kDayMs + 3 * 3600000 + 1200000;
  std::string import_id = rng_.uuid7(ms);
  opening_purchase_id_ = rng_.uuid7(ms);
  Civil c = civil_from_days(first_day_);
  // This receipt has a number of its own form and does not go through doc_number, so the monthly
  // GRN series starts with the first real delivery.
  char grn[40];
  std::snprintf(grn, sizeof grn, "OPENING-%04d%02u%02u083000", c.y, c.m, c.d);
  Sql imp(db_,
          "INSERT INTO opening_stock_imports (id, source_file_name, imported_at, imported_rows, "
          "skipped_rows) VALUES (?, ?, ?, ?, 0)");
  imp.text(import_id)
      .text("opening_stock.xlsx")
      .text(iso_text(ms))
      .num(static_cast<std::int64_t>(products_.size()))
      .run();
  PurchaseRef ref{opening_purchase_id_, grn, "", {}};
  double total = 0;
  int line = 0;
  for (std::size_t i = 0; i < products_.size(); ++i) {
    Product& p = products_[i];
    double per_day = lines_per_day_ * p.weight * p.units_per_line;
    // Sixty days of expected sales, rounded up to whole packs and never less than one. At 0.4
    // units a day and 10 to a pack, 24 units become 3 packs, so 30. It needs lines_per_day_ and
    // the normalised weights, both set earlier.
    std::int64_t units = std::max<std::int64_t>(
        p.units_per_pack,
        static_cast<std::int64_t>(std::ceil(per_day * 60 / static_cast<double>(p.units_per_pack))) *
            p.units_per_pack);
    Batch b;
    b.id = rng_.uuid7(ms);
    b.purchase_id = opening_purchase_id_;
    b.line = ++line;
    b.product = static_cast<std::int64_t>(i);
    b.batch_number = std::string(1, static_cast<char>('A' + rng_.below(26))) +
                     static_cast<char>('A' + rng_.below(26)) + rng_.digits(4);
    b.expiry_day = first_day_ + rng_.between(300, 900);
    Civil e = civil_from_days(b.expiry_day);
    b.expiry = date_text(days_from_civil(e.y, e.m, 1));
    b.mfg = date_text(first_day_ - rng_.between(60, 300));
    b.quantity = units;
    b.free = 0;
    b.current = units;
    // The batch keeps prices per unit. The retail price includes GST, so the cost is found by
    // taking the tax off and then 22 per cent: with 10.00 and 12 per cent GST, 10 / 1.12 * 0.78 =
    // 6.96.
    b.mrp = round2(p.pack_mrp / static_cast<double>(p.units_per_pack));
    b.purchase_price = round2(b.mrp / (1 + p.gst / 100) * 0.78);
    b.sale_price = b.mrp;
    b.gst = p.gst;
    b.discount_pct = 0;
    b.line_total = round2(static_cast<double>(units) * b.purchase_price * (1 + p.gst / 100));
    b.created_ms = ms;
    total += b.line_total;
    // The index is taken before push_back at the end of the loop, when size() is still the place
    // that the new batch will get. The batch row itself is written by finish(), as its stock keeps
    // changing until then.
    p.batches.push_back(static_cast<std::int64_t>(batches_.size()));
    p.available += units;
    ref.batches.push_back(static_cast<std::int64_t>(batches_.size()));
    batches_.push_back(std::move(b));
  }
  ins_purchase_->text(opening_purchase_id_)
      .text(grn)
      .null()
      .text(grn)
      .text(date_text(first_day_))
      .text(date_text(first_day_))
      .text("Opening stock import")
      .real(round2(total))
      .real(0)
      .real(0)
      .text("pharmacy")
      .text(iso_text(ms))
      .num(1)
      .text(import_id)
      .run();
  audit(ms, "insert", "purchases", opening_purchase_id_,
        JsonObj()
            .str("grnNumber", grn)
            .str("invoiceNumber", grn)
            .str("invoiceDate", date_text(first_day_))
            .real("totalAmount", round2(total))
            .num("isOpeningStock", 1)
            .done(),
        std::nullopt, std::string("pharmacy"));
  purchases_.push_back(std::move(ref));
}

// Adds a patient and returns the index in patients_. The vector may move its elements while
// growing, so a Patient reference taken before this call must not be used after it.
std::int64_t Generator::new_patient(std::int64_t ms) {
  bool female = rng_.chance(0.52);
  Patient p;
  p.id = rng_.uuid7(ms);
  p.name = rng_.pick(female ? kFemaleNames : kMaleNames) + " " + rng_.pick(kSurnames);
  char mrn[24];
  // Numbered from the size of the list, so the first patient is P-000001 and there are no gaps.
  // finish() stores the size plus one as the next number.
  std::snprintf(mrn, sizeof mrn, "P-%06zu", patients_.size() + 1);
  p.mrn = mrn;
  p.phone = phone();
  // Children, adults and the elderly, as a general clinic sees them.
  double u = rng_.real();
  std::int64_t age = u < 0.2    ? rng_.between(0, 14)
                     : u < 0.85 ? rng_.between(15, 59)
                                : rng_.between(60, 92);
  std::string sex = rng_.chance(0.004) ? "O" : female ? "F" : "M";
  // In one case of 25 the legal name differs by a middle initial put in at the first space: Rahul
  // Verma may become Rahul K. Verma. For the others the insert below falls back to the usual name.
  std::optional<std::string> legal;
  if (rng_.chance(0.04))
    legal = p.name.substr(0, p.name.find(' ')) + " " + static_cast<char>('A' + rng_.below(26)) +
            ". " + p.name.substr(p.name.find(' ') + 1);
  std::optional<std::string> abha;
  if (rng_.chance(0.22)) {
    abha = rng_.digits(2) + "-" + rng_.digits(4) + "-" + rng_.digits(4) + "-" + rng_.digits(4);
  }
  std::optional<std::string> address;
  if (rng_.chance(0.8)) {
    address = std::to_string(rng_.between(1, 40)) + "-" + std::to_string(rng_.between(1, 300)) +
              ", " + rng_.pick(kStreets) + ", " + rng_.pick(kLocalities) + ", Hyderabad";
  }
  ins_patient_->text(p.id)
      .text(p.mrn)
      .text(p.name)
      .text(legal.value_or(p.name))
      .text(p.phone)
      .text(abha)
      .num(age)
      .text(sex)
      .text(address)
      .text(iso_text(ms))
      .run();
  audit(ms, "insert", "patients", p.id,
        JsonObj()
            .str("mrn", p.mrn)
            .str("name", p.name)
            .str("phone", p.phone)
            .num("age", age)
            .str("sex", sex)
            .str("recordType", "registered")
            .done());
  patients_.push_back(std::move(p));
  return static_cast<std::int64_t>(patients_.size()) - 1;
}

// Needs at least one patient, which callers check first. The result is an index into patients_,
// where later entries are newer.
std::int64_t Generator::pick_patient() {
  auto n = static_cast<std::int64_t>(patients_.size());
  // Recent patients come back more often than those registered years ago.
  double u = rng_.real();
  // Cubing the draw pulls it towards 0 and so towards the newest patients. With 1000 patients a
  // draw of 0.5 steps back 125 places to index 874, so half of all picks fall among the newest
  // eighth. As the draw is below 1, the index does not fall below 0.
  return n - 1 - static_cast<std::int64_t>(static_cast<double>(n) * u * u * u);
}

// Writes a bill with its lines, payments and audit events in one go, including payments that fall
// on later days. The row is inserted once in its final state, so everything that will happen to
// the bill is decided before the insert. Through voided the caller learns whether to cancel its
// orders too.
std::string Generator::invoice(std::int64_t ms, const char* prefix, const char* source_type,
                               const std::optional<std::string>& source_id,
                               const std::string& patient_id, const std::vector<Line>& lines,
                               double discount, bool may_void, bool* voided) {
  std::string id = rng_.uuid7(ms);
  std::string number = doc_number(prefix, ms);
  double gross = 0;
  for (const Line& l : lines) gross += round2(l.quantity * l.unit_price);
  gross = round2(gross);
  // A discount larger than the bill is cut to its amount, so net never goes below zero. Each line
  // was rounded before it was added, so gross equals the sum of the stored line amounts.
  discount = std::min(discount, gross);
  double tax = 0;
  double net = round2(gross - discount + tax);
  std::string date = iso_text(ms);

  struct Pay {
    double amount;
    std::string mode;
    std::optional<std::string> ref;
    std::int64_t ms;
  };
  std::vector<Pay> pays;
  auto mode_ref = [&](const std::string& mode) -> std::optional<std::string> {
    if (mode == "UPI") return rng_.digits(12);
    if (mode == "Card") return "XXXX" + rng_.digits(4);
    if (mode == "Insurance") return "CLM" + rng_.digits(8);
    return std::nullopt;
  };
  auto pay = [&](double amount, std::int64_t at) {
    std::string mode = rng_.pick(kModes);
    pays.push_back({round2(amount), mode, mode_ref(mode), at});
  };
  // The last millisecond of the history. Payments on later days are dropped when they would fall
  // after it, which leaves recent bills with more open amounts, as on a real day.
  std::int64_t last = last_day_ * kDayMs + kDayMs - 1;
  double u = rng_.real();
  std::string status;
  // About one bill in a hundred is voided, if the caller allows it and something is charged. The
  // draw is skipped for the rest. A void bill is sent down the branch with a single full payment,
  // so that there is something to refund.
  bool is_void = may_void && net > 0 && rng_.chance(0.01);
  if (net <= 0.005) {
    status = "paid";
  } else if (u < 0.93 || is_void) {
    pay(net, ms + rng_.between(60000, 900000));
    status = "paid";
  } else if (u < 0.95) {
    // The second part is net minus the rounded first part, not another half, so the two add up
    // exactly: 100.01 is split into 50.01 and 50.00, or the other way round by a cent.
    double first = round2(net * 0.5);
    pay(first, ms + rng_.between(60000, 600000));
    pay(net - first, ms + rng_.between(600000, 1200000));
    status = "paid";
  } else if (u < 0.98) {
    double first = round2(net * (0.3 + 0.4 * rng_.real()));
    pay(first, ms + rng_.between(60000, 900000));
    std::int64_t later = ms + rng_.between(1, 20) * kDayMs;
    if (later <= last && rng_.chance(0.8)) pay(net - first, later);
  } else {
    std::int64_t later = ms + rng_.between(1, 30) * kDayMs;
    if (later <= last && rng_.chance(0.3)) pay(net, later);
  }
  double paid = 0;
  for (const Pay& p : pays) paid += p.amount;
  paid = round2(paid);
  // The branches that may leave money owing do not set a status, so it follows from the payments
  // collected. The half-cent tolerance keeps a rounding remainder from turning a paid bill into a
  // partial one.
  if (status.empty()) status = paid <= 0.005 ? "pending" : paid + 0.005 < net ? "partial" : "paid";
  std::optional<std::string> updated;
  std::int64_t void_ms = 0;
  if (is_void) {
    // A void refunds every payment with a negative row and leaves nothing collected.
    void_ms = std::min(last, ms + rng_.between(1800000, 3 * kDayMs));
    // Refunds are gathered in a list of their own, because adding to pays inside the loop over it
    // would invalidate the loop. Each refund mirrors one payment, so the rows of a void bill add
    // up to zero.
    std::vector<Pay> refunds;
    for (const Pay& p : pays) {
      refunds.push_back({-p.amount, p.mode + " refund",
                         p.ref ? "Refund for " + *p.ref : std::string("Refund for voided invoice"),
                         void_ms});
    }
    pays.insert(pays.end(), refunds.begin(), refunds.end());
    status = "void";
    paid = 0;
    updated = iso_text(void_ms);
  } else if (!pays.empty() && pays.back().ms > ms + 900000) {
    updated = iso_text(pays.back().ms);
  }
  ins_invoice_->text(id)
      .text(number)
      .text(patient_id)
      .text(source_type)
      .text(source_id)
      .text(date)
      .real(gross)
      .real(discount)
      .real(tax)
      .real(net)
      .real(paid)
      .text(status)
      .text(date)
      .text(updated)
      .run();
  // The event shows the bill as pending although the row may already be paid: at this moment no
  // payment has been taken, and the payments follow as events with their own times.
  audit(ms, "insert", "invoices", id,
        JsonObj()
            .str("invoiceNumber", number)
            .str("sourceType", source_type)
            .str("invoiceDate", date)
            .real("netAmount", net)
            .str("paymentStatus", "pending")
            .done());
  for (const Line& l : lines) {
    ins_item_->text(rng_.uuid7(ms))
        .text(id)
        .text(l.description)
        .real(l.quantity)
        .real(l.unit_price)
        .real(round2(l.quantity * l.unit_price))
        .run();
  }
  for (const Pay& p : pays) {
    std::string pid = rng_.uuid7(p.ms);
    std::string at = iso_text(p.ms);
    ins_payment_->text(pid).text(id).real(p.amount).text(p.mode).text(p.ref).text(at).run();
    audit(p.ms, "insert", "invoice_payments", pid,
          JsonObj()
              .str("invoiceId", id)
              .real("amount", p.amount)
              .str("paymentMode", p.mode)
              .str("referenceNumber", p.ref)
              .str("paidAt", at)
              .done());
  }
  if (is_void) {
    audit(void_ms, "void", "invoices", id,
          JsonObj()
              .str("paymentStatus", "paid")
              .real("amountPaid", net)
              .real("discountAmount", discount)
              .real("netAmount", net)
              .done(),
          JsonObj()
              .str("paymentStatus", "paid")
              .real("amountPaid", net)
              .real("discountAmount", discount)
              .real("netAmount", net)
              .done());
  }
  if (voided) *voided = is_void;
  return id;
}

// Records an outpatient visit and, if it took place, usually its bill. The row is written once
// with its final status, while the audit event shows it open, as it was on arrival.
void Generator::visit(std::int64_t ms, std::int64_t patient, bool) {
  const Patient& p = patients_[static_cast<std::size_t>(patient)];
  const Doctor& d = rng_.pick(doctors_);
  std::string id = rng_.uuid7(ms);
  std::string number = doc_number("RPN", ms);
  std::string status = "closed";
  std::optional<std::string> cancelled_at, cancel_reason, notes;
  // Visits stay open only on the last day of the history, about half of them; earlier days are
  // over and done with. The 2 per cent that are cancelled below override either status.
  if (today_ == last_day_ && rng_.chance(0.5)) status = "open";
  if (rng_.chance(0.02)) {
    status = "cancelled";
    cancelled_at = iso_text(ms + rng_.between(300000, 7200000));
    cancel_reason =
        rng_.chance(0.6) ? "Patient did not turn up" : "Patient left before consultation";
  }
  std::string service = d.department + " consultation";
  if (rng_.chance(0.05)) {
    notes = rng_.chance(0.5) ? "Review with reports" : "Dressing change";
    service = *notes;
  }
  std::string at = iso_text(ms);
  std::optional<std::string> updated;
  if (status == "closed") updated = iso_text(ms + rng_.between(600000, 3600000));
  if (cancelled_at) updated = cancelled_at;
  ins_visit_->text(id)
      .text(number)
      .text(p.id)
      .text(at)
      .text(d.name)
      .text(d.department)
      .text(status)
      .text(notes)
      .text(at)
      .text(service)
      .text(updated)
      .text(cancelled_at)
      .text(cancel_reason)
      .run();
  audit(ms, "insert", "op_visits", id,
        JsonObj()
            .str("visitNumber", number)
            .str("patientId", p.id)
            .str("visitDate", at)
            .str("doctorName", d.name)
            .str("department", d.department)
            .str("status", "open")
            .done());
  // Open and cancelled visits are not billed, and 4 in 100 closed ones are not either. The draw
  // takes place only for closed visits.
  if (status != "closed" || !rng_.chance(0.96)) return;
  std::vector<Line> lines = {{"Consultation - " + d.name, 1, d.fee}};
  if (rng_.chance(0.08)) lines.push_back({"ECG", 1, 250});
  if (rng_.chance(0.06)) lines.push_back({"Injection charges", 1, 100});
  if (rng_.chance(0.04)) lines.push_back({"Dressing", 1, 150});
  double discount = rng_.chance(0.07) ? 50 : 0;
  invoice(ms + rng_.between(120000, 900000), "RPN", "OP", id, p.id, lines, discount, true);
}

// Admits a patient and plans the discharge. The row already carries the final status and discharge
// time, so discharge() later adds the summary, the audit events and the bill but does not touch
// this row.
void Generator::admission(std::int64_t ms) {
  static const std::array<std::pair<const char*, double>, 5> kWards = {{{"General Ward", 1200},
                                                                        {"Female Ward", 1200},
                                                                        {"Private Room", 3500},
                                                                        {"ICU", 7000},
                                                                        {"Maternity Ward", 2000}}};
  static const std::array<const char*, 12> kReasons = {"Dengue fever with thrombocytopenia",
                                                       "Acute gastroenteritis",
                                                       "Community acquired pneumonia",
                                                       "Normal delivery",
                                                       "Lower segment caesarean section",
                                                       "Fracture of the left radius",
                                                       "Appendicitis",
                                                       "Uncontrolled diabetes mellitus",
                                                       "Hypertensive urgency",
                                                       "Urinary tract infection",
                                                       "Typhoid fever",
                                                       "Acute exacerbation of asthma"};
  // Some admissions are of people seen here for the first time (always so on the first day).
  std::int64_t patient =
      patients_.empty() || rng_.chance(0.3) ? new_patient(ms - 600000) : pick_patient();
  // Taken only after new_patient may have run, because a new patient can move the elements of
  // patients_. Nothing below adds another, so the reference holds to the end.
  const Patient& p = patients_[static_cast<std::size_t>(patient)];
  auto ward = rng_.pick(kWards);
  Admission a{
      rng_.uuid7(ms), p.id,       rng_.pick(doctors_).name, ward.first, rng_.pick(kReasons), ms,
      patient,        ward.second};
  std::string number = doc_number("RPN", ms);
  std::int64_t stay = rng_.between(1, 8);
  // A discharge up to three hours earlier in the day than the admission still lands on a later
  // day: the earliest admission is at 03:30 UTC, and 21 hours on it is 00:30 the next day. The
  // schedule needs this, as today's list has already been taken out.
  std::int64_t out_ms = ms + stay * kDayMs + rng_.between(-3 * 3600000, 3 * 3600000);
  // Stays that would end after the history leave the patient admitted, with no discharge time and
  // no final bill. Someone admitted on the last day is therefore always still in the ward.
  bool discharged = out_ms / kDayMs <= last_day_;
  std::string bed =
      std::string(ward.first).substr(0, 1) + "W-" + std::to_string(rng_.between(1, 30));
  std::string at = iso_text(ms);
  ins_admission_->text(a.id)
      .text(number)
      .text(p.id)
      .text(at)
      .text(a.ward)
      .text(bed)
      .text(a.doctor)
      .text(a.reason)
      .text(discharged ? "discharged" : "admitted")
      .text(discharged ? std::optional<std::string>(iso_text(out_ms)) : std::nullopt)
      .text(at)
      .text(discharged ? std::optional<std::string>(iso_text(out_ms)) : std::nullopt)
      .run();
  audit(ms, "insert", "ip_admissions", a.id,
        JsonObj()
            .str("admissionNumber", number)
            .str("patientId", p.id)
            .str("admittedAt", at)
            .str("ward", a.ward)
            .str("admittingDoctor", a.doctor)
            .str("status", "admitted")
            .done());
  // The index is read before the push and serves as the event's ref. A pointer to the admission
  // would go stale when the vector grows.
  std::int64_t index = static_cast<std::int64_t>(admissions_.size());
  admissions_.push_back(std::move(a));
  if (discharged) scheduled_[out_ms / kDayMs].push_back({out_ms, Kind::kDischarge, index});
}

void Generator::discharge(std::int64_t ms, std::int64_t index) {
  const Admission& a = admissions_[static_cast<std::size_t>(index)];
  // Days charged are the stay rounded to the nearest day, with one as the least. Three days and
  // two hours make (74 + 12) / 24 = 3.58, hence 3 days; three days and thirteen hours make 4.
  std::int64_t days = std::max<std::int64_t>(1, (ms - a.admitted_ms + kDayMs / 2) / kDayMs);
  std::string at = iso_text(ms);
  double u = rng_.real();
  // One draw splits the discharges into 93 per cent routine, 3 per cent dama, 3 per cent referred
  // and 1 per cent death.
  const char* type = u < 0.93 ? "routine" : u < 0.96 ? "dama" : u < 0.99 ? "referred" : "death";
  const char* condition = std::string(type) == "referred" ? "referred"
                          : rng_.chance(0.7)              ? "improved"
                                                          : "stable";
  // A death has no condition at discharge. The null pointer is bound as NULL by Sql::text and is
  // turned into an empty optional for the audit event.
  if (std::string(type) == "death") condition = nullptr;
  std::string sid = rng_.uuid7(ms - 3600000);
  std::string course = "Admitted with " + a.reason +
                       ". Treated with IV fluids, antibiotics and supportive care. Vitals stable "
                       "at discharge.";
  std::string meds =
      "Tab. Paracetamol 650 mg 1-0-1 x 3 days; Tab. Pantoprazole 40 mg 1-0-0 x 5 days";
  std::string follow = date_text(ms / kDayMs + 7);
  ins_summary_->text(sid)
      .text(a.id)
      .text("final")
      .text(a.reason)
      .text(course)
      .text(condition)
      .null()
      .text(meds)
      .text("Review in OP after one week with reports")
      .text(follow)
      .text(a.doctor)
      .text(type)
      .text(iso_text(ms - 3600000))
      .text(at)
      .text(at)
      .run();
  // The summary is started as a draft an hour before the discharge, and that is the state the
  // event shows. The row itself already holds the finished version, finalised at the moment of
  // discharge.
  audit(ms - 3600000, "create", "discharge_summaries", sid,
        JsonObj()
            .str("admissionId", a.id)
            .str("status", "draft")
            .str("diagnosis", a.reason)
            .str("clinicalCourse", course)
            .str("conditionAtDischarge",
                 condition ? std::optional<std::string>(condition) : std::nullopt)
            .null("conditionNote")
            .str("medications", meds)
            .str("followUpInstructions", "Review in OP after one week with reports")
            .str("followUpDate", follow)
            .str("dischargingDoctor", a.doctor)
            .str("dischargeType", type)
            .null("finalizedAt")
            .done());
  audit(ms, "discharge", "ip_admissions", a.id,
        JsonObj()
            .str("status", "discharged")
            .str("ward", a.ward)
            .null("bedNumber")
            .str("dischargedAt", at)
            .done(),
        JsonObj()
            .str("status", "admitted")
            .str("ward", a.ward)
            .null("bedNumber")
            .null("dischargedAt")
            .done());
  std::vector<Line> lines = {{"Room charges - " + a.ward, static_cast<double>(days), a.room_rate},
                             {"Nursing charges", static_cast<double>(days), 400},
                             {"Doctor visits", static_cast<double>(days), 500},
                             {"Medicines and consumables", 1, round2(500 + rng_.real() * 7500)}};
  if (rng_.chance(0.5))
    lines.push_back({"Lab investigations", 1, round2(300 + rng_.real() * 2700)});
  if (rng_.chance(0.2))
    lines.push_back({"Procedure charges", 1, round2(2000 + rng_.real() * 18000)});
  double discount = rng_.chance(0.15) ? 500 : 0;
  // Billed ten minutes after the discharge. Inpatient bills are excluded from voiding by the last
  // argument, so each discharged admission keeps a valid bill.
  invoice(ms + 600000, "RPN", "IP", a.id, a.patient_id, lines, discount, false);
}

// Orders one to four tests for an existing patient on one bill. The bill is made first, since
// whether it is voided decides the state of the reports that hang on it.
void Generator::lab_order(std::int64_t ms) {
  std::int64_t patient = pick_patient();
  const Patient& p = patients_[static_cast<std::size_t>(patient)];
  double u = rng_.real();
  int tests = u < 0.5 ? 1 : u < 0.8 ? 2 : u < 0.95 ? 3 : 4;
  std::vector<const Template*> chosen;
  // Draws again when a test is already chosen, but gives up after three tries for each test
  // wanted, so an order may hold fewer than planned. The first try always adds one, so it is never
  // empty.
  for (int i = 0; i < tests * 3 && static_cast<int>(chosen.size()) < tests; ++i) {
    // Weighted choice: a random point on the total is reduced by one weight after another, and the
    // test that brings it to zero or below is taken. With weights 20, 9 and 7 a point of 25 leaves
    // 5, then -4, so the second is chosen. The last template stands ready in case rounding leaves
    // a small remainder.
    double r = rng_.real() * lab_weight_total_;
    const Template* t = &lab_templates_.back();
    for (const Template& c : lab_templates_) {
      if ((r -= c.weight) <= 0) {
        t = &c;
        break;
      }
    }
    if (std::find(chosen.begin(), chosen.end(), t) == chosen.end()) chosen.push_back(t);
  }
  std::vector<Line> lines;
  for (const Template* t : chosen) lines.push_back({t->name, 1, t->price});
  std::optional<std::string> doctor;
  if (rng_.chance(0.85)) doctor = rng_.pick(doctors_).name;
  bool voided = false;
  std::string inv = invoice(ms, "LAB", "LAB", std::nullopt, p.id, lines, 0, true, &voided);
  std::string date = date_text(ms / kDayMs);
  std::int64_t age_days = last_day_ - ms / kDayMs;
  std::string first_id;
  for (const Template* t : chosen) {
    std::string id = rng_.uuid7(ms);
    if (first_id.empty()) first_id = id;
    // Results depend on the age of the order at the end of the history: after two days nearly all
    // are final, from yesterday 70 per cent, and from today 30 per cent with the rest still
    // waiting.
    std::string status = age_days >= 2   ? (rng_.chance(0.985) ? "final" : "in_progress")
                         : age_days == 1 ? (rng_.chance(0.7) ? "final" : "in_progress")
                                         : (rng_.chance(0.3) ? "final" : "ordered");
    // Comes after the draw above, so a voided bill uses up the same random numbers. Its reports
    // fall back to ordered and so receive no results below.
    if (voided) status = "ordered";
    std::optional<std::string> fin, notes;
    std::int64_t fin_ms =
        std::min(last_day_ * kDayMs + kDayMs - 1, ms + rng_.between(2 * 3600000, 30 * 3600000));
    if (status == "final") fin = iso_text(fin_ms);
    if (t->report_type == "freetext" && status != "ordered") {
      notes = rng_.chance(0.75) ? "No growth after 48 hours of aerobic incubation."
                                : "Growth of Escherichia coli; sensitive to nitrofurantoin and "
                                  "ceftriaxone, resistant to ampicillin.";
    }
    std::optional<std::string> voided_at;
    if (voided) voided_at = iso_text(std::min(last_day_ * kDayMs + kDayMs - 1, ms + 3600000));
    std::string at = iso_text(ms);
    ins_lab_->text(id)
        .text(p.id)
        .text(t->id)
        .text(t->name)
        .text(t->report_type)
        .text(doctor)
        .text(voided ? std::optional<std::string>() : inv)
        .text(status)
        .text(notes)
        .text(iso_text(ms + 600000))
        .text(fin)
        .text(fin)
        .text(at)
        .text(voided ? voided_at : fin)
        .text(date)
        .num(voided ? 1 : 0)
        .text(voided_at)
        .text(inv)
        .run();
    audit(ms, "insert", "lab_reports", id,
          JsonObj()
              .str("templateName", t->name)
              .str("patientId", p.id)
              .str("orderDate", date)
              .str("status", "ordered")
              .str("doctorName", doctor)
              .str("invoiceId", inv)
              .done());
    auto f = lab_fields_.find(t->id);
    // A template without fields, such as a free-text one may be, ends here; its findings are in
    // the notes.
    if (f == lab_fields_.end()) continue;
    for (const TemplateField& tf : f->second) {
      std::optional<std::string> value;
      if (status != "ordered") {
        if (tf.type == "numeric") {
          double lo = 0, hi = 0;
          std::string r = tf.range;
          // Ranges are written with an en dash, whose three UTF-8 bytes are tried first, or with a
          // hyphen. The number on either side is cut out: in "M: 13-17" the digits directly before
          // the dash give 13 and the text after it 17, while the leading label is skipped.
          for (std::string sep : {"\xE2\x80\x93", "-"}) {
            auto pos = r.find(sep);
            if (pos != std::string::npos) {
              auto start = r.find_last_of("0123456789.", pos);
              auto begin = r.find_last_not_of("0123456789.", start);
              begin = begin == std::string::npos ? 0 : begin + 1;
              lo = std::atof(r.substr(begin, pos - begin).c_str());
              hi = std::atof(r.substr(pos + sep.size()).c_str());
              break;
            }
          }
          // Without a usable range both limits are 0 or out of order, and a width of 10 is assumed
          // so that a value can still be made up.
          if (hi <= lo) hi = lo + 10;
          // Values run from 15 per cent of the width below the range to 15 per cent above it, so
          // about 23 per cent are abnormal. For 70 to 100 that is 65.5 to 104.5.
          double v = lo + (hi - lo) * (rng_.real() * 1.3 - 0.15);
          char buf[32];
          std::snprintf(buf, sizeof buf, hi >= 100 ? "%.0f" : "%.1f", v);
          value = buf;
        } else {
          // For a field that is not numeric the reference text is the normal finding and is copied
          // as the result, except in 5 per cent of cases. Without a reference text the answer is
          // Positive.
          value = tf.range.empty() || rng_.chance(0.05) ? "Positive" : tf.range;
        }
      }
      ins_lab_field_->text(rng_.uuid7(ms))
          .text(id)
          .text(tf.id)
          .num(tf.sort)
          .text(tf.name)
          .text(tf.unit.empty() ? std::optional<std::string>() : tf.unit)
          .text(tf.range.empty() ? std::optional<std::string>() : tf.range)
          .text(value)
          .text(tf.type)
          .run();
    }
  }
}

// X-ray and ultrasound orders differ only in catalogue, number prefix and table, so one method
// serves both. As with laboratory orders, the bill comes first and tells whether the orders are
// void.
void Generator::imaging_order(std::int64_t ms, bool xray) {
  const auto& catalogue = xray ? xray_templates_ : usg_templates_;
  std::int64_t patient = pick_patient();
  const Patient& p = patients_[static_cast<std::size_t>(patient)];
  int n = rng_.chance(0.88) ? 1 : 2;
  std::vector<const Template*> chosen;
  while (static_cast<int>(chosen.size()) < n) {
    const Template* t = &rng_.pick(catalogue);
    if (std::find(chosen.begin(), chosen.end(), t) == chosen.end()) chosen.push_back(t);
  }
  std::vector<Line> lines;
  for (const Template* t : chosen) lines.push_back({t->name, 1, t->price});
  std::optional<std::string> doctor;
  if (rng_.chance(0.9)) doctor = rng_.pick(doctors_).name;
  bool voided = false;
  const char* kind = xray ? "XRAY" : "USG";
  std::string inv = invoice(ms, kind, kind, std::nullopt, p.id, lines, 0, true, &voided);
  std::string date = date_text(ms / kDayMs);
  // The two statements are built from the same column list in run(), so the binding below fits
  // either of them.
  Sql& ins = xray ? *ins_xray_ : *ins_usg_;
  for (const Template* t : chosen) {
    std::string id = rng_.uuid7(ms);
    std::optional<std::string> voided_at;
    if (voided) voided_at = iso_text(std::min(last_day_ * kDayMs + kDayMs - 1, ms + 3600000));
    ins.text(id)
        .text(p.id)
        .text(t->id)
        .text(t->name)
        .text(doctor)
        .null()
        .text(inv)
        .text(date)
        .text(iso_text(ms))
        .num(voided ? 1 : 0)
        .text(voided_at)
        .text(voided_at)
        .text(voided ? std::optional<std::string>("bill_voided") : std::nullopt)
        .run();
    audit(ms, "insert", xray ? "xray_orders" : "usg_orders", id,
          JsonObj()
              .str("templateName", t->name)
              .str("patientId", p.id)
              .str("orderDate", date)
              .str("invoiceId", inv)
              .done());
  }
}

// Sells up to seven lines from stock. Lines are collected first and stock is taken only
// afterwards; the row is then written once, already showing a void or the effect of a return that
// is planned for a later day.
void Generator::sale(std::int64_t ms) {
  static const std::array<std::pair<const char*, const char*>, 4> kSaleModes = {
      {{"Cash", "Cash"}, {"UPI", "UPI"}, {"Card", "Card"}, {"Credit", "Credit"}}};
  std::int64_t day = ms / kDayMs;
  double u = rng_.real();
  int wanted = u < 0.3 ? 1 : u < 0.55 ? 2 : u < 0.75 ? 3 : u < 0.88 ? 4 : u < 0.95 ? 5 : 7;
  struct L {
    std::int64_t batch, qty;
    double price, gst;
  };
  std::vector<L> lines;
  for (int i = 0; i < wanted; ++i) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      // Finds the first product whose running total reaches the draw. With shares 0.5, 0.3 and 0.2
      // the totals are 0.5, 0.8 and 1, so 0.6 picks the second. The minimum covers a last total
      // just under 1, where the search could run off the end.
      auto it = std::lower_bound(product_cdf_.begin(), product_cdf_.end(), rng_.real());
      std::size_t pi = std::min<std::size_t>(static_cast<std::size_t>(it - product_cdf_.begin()),
                                             products_.size() - 1);
      Product& p = products_[pi];
      refresh_available(p, day);
      if (p.available <= 0 || p.batches.empty()) continue;
      std::int64_t bi = p.batches.front();
      // A batch may appear on one line only. Stock is not reduced until the lines are complete, so
      // a second line from the same batch could promise units that the first has already claimed.
      bool taken = false;
      for (const L& l : lines) taken = taken || l.batch == bi;
      if (taken) continue;
      Batch& b = batches_[static_cast<std::size_t>(bi)];
      std::int64_t want = 1;
      if (p.item_type == "Tablet" || p.item_type == "Capsule") {
        static const std::array<std::int64_t, 7> kQty = {5, 10, 10, 10, 15, 20, 30};
        // Tablets go in typical strip sizes, at most three packs but up to 5 where packs are tiny:
        // for 10 to a pack a draw of 30 stands, for single units it is cut to 5.
        want = std::min(rng_.pick(kQty), std::max<std::int64_t>(p.units_per_pack * 3, 5));
      } else if (rng_.chance(0.2)) {
        want = 2;
      }
      std::int64_t qty = std::min(want, b.current);
      if (qty <= 0) continue;
      // The sale price includes GST, and a bill line holds the price before tax: 11.20 at 12 per
      // cent is stored as 10.00.
      lines.push_back({bi, qty, round2(b.sale_price / (1 + b.gst / 100)), b.gst});
      break;
    }
  }
  // Nothing in stock means no sale. Leaving before a bill number is drawn keeps the series without
  // gaps.
  if (lines.empty()) return;
  std::string id = rng_.uuid7(ms);
  std::string number = doc_number("PRM", ms);
  double gross = 0, gst = 0;
  for (const L& l : lines) {
    gross += static_cast<double>(l.qty) * l.price;
    gst += static_cast<double>(l.qty) * l.price * l.gst / 100;
  }
  gross = round2(gross);
  gst = round2(gst);
  double discount = rng_.chance(0.2) ? round2((gross + gst) * (rng_.chance(0.5) ? 0.05 : 0.1)) : 0;
  // The chances are nested, so the shares are 50 per cent Cash, 40 per cent UPI, 8.5 per cent Card
  // and 1.5 per cent Credit.
  auto mode = rng_.chance(0.5)    ? kSaleModes[0]
              : rng_.chance(0.8)  ? kSaleModes[1]
              : rng_.chance(0.85) ? kSaleModes[2]
                                  : kSaleModes[3];
  double due = round2(gross + gst - discount);
  // Cash bills are rounded down to whole rupees, and the difference is added to the discount:
  // 103.60 becomes 103.00 with 0.60 more discount. Gross plus tax less discount thus still equals
  // net.
  double net = std::string(mode.first) == "Cash" ? std::floor(due) : due;
  discount = round2(discount + (due - net));

  std::optional<std::string> patient_id, name, mrn, ph, doctor_id, doctor_name;
  if (rng_.chance(0.55) && !patients_.empty()) {
    const Patient& p = patients_[static_cast<std::size_t>(pick_patient())];
    patient_id = p.id;
    name = p.name;
    mrn = p.mrn;
    ph = p.phone;
  }
  double d = rng_.real();
  if (d < 0.6) {
    const Doctor& doc = rng_.pick(doctors_);
    doctor_id = doc.id;
    doctor_name = doc.name;
  } else if (d < 0.75) {
    doctor_name = "Dr. " + rng_.pick(kMaleNames) + " " + rng_.pick(kSurnames);
  }
  bool is_void = rng_.chance(0.004);
  std::int64_t last = last_day_ * kDayMs + kDayMs - 1;
  std::int64_t return_day = day + rng_.between(1, 10);
  // A sale is voided or partly returned, never both. A return that would fall after the last day
  // is not planned, so the bill then stays as it was sold.
  bool returns = !is_void && return_day <= last_day_ && rng_.chance(0.015);

  SaleRef ref;
  ref.id = id;
  ref.bill_number = number;
  for (const L& l : lines) {
    Batch& b = batches_[static_cast<std::size_t>(l.batch)];
    const Product& p = products_[static_cast<std::size_t>(b.product)];
    std::string item_id = rng_.uuid7(ms);
    double tax = round2(static_cast<double>(l.qty) * l.price * l.gst / 100);
    double total = round2(static_cast<double>(l.qty) * l.price * (1 + l.gst / 100));
    ins_sale_item_->text(item_id)
        .text(id)
        .text(b.id)
        .text(p.id)
        .text(p.name)
        .text(b.batch_number)
        .text(b.expiry)
        .num(l.qty)
        .real(l.price)
        .real(l.gst)
        .real(tax)
        .real(total)
        .run();
    take_stock(b, l.qty, ms);
    ref.lines.push_back({item_id, l.batch});
    ref.quantities.push_back(l.qty);
    ref.unit_prices.push_back(l.price);
    ref.gsts.push_back(l.gst);
  }
  double paid = net;
  std::string pay_status = net > 0.009 ? "paid" : "pending";
  std::string bill_status = "completed";
  std::optional<std::string> updated, voided_at, void_reason;
  if (is_void) {
    std::int64_t at = std::min(last, ms + rng_.between(300000, 7200000));
    voided_at = iso_text(at);
    void_reason = rng_.chance(0.5) ? "Wrong product billed" : "Customer cancelled the purchase";
    updated = voided_at;
    bill_status = "cancelled";
    pay_status = "refunded";
    // The stock goes back at once although the void is timed later. The batches are still in their
    // product's queue, because emptied ones leave it only at the next refresh_available.
    for (const L& l : lines) return_stock(batches_[static_cast<std::size_t>(l.batch)], l.qty, at);
  }
  if (returns) {
    ref.return_line = rng_.below(static_cast<std::int64_t>(lines.size()));
    std::size_t rl = static_cast<std::size_t>(ref.return_line);
    // Half the units of one line come back, but at least one: of 15 sold 7 return, of 1 sold 1.
    ref.return_qty = std::max<std::int64_t>(1, ref.quantities[rl] / 2);
    ref.refund = round2(static_cast<double>(ref.return_qty) * ref.unit_prices[rl] *
                        (1 + ref.gsts[rl] / 100));
    double new_paid = std::max(paid - ref.refund, 0.0);
    // Status after the refund, measured against net. On a bill of 300 a refund of 100 leaves 200
    // and partial; a refund of the whole amount leaves refunded. The stock itself comes back only
    // when sale_return() runs on the day.
    pay_status = new_paid <= 0.009 ? "refunded" : new_paid + 0.009 < net ? "partial" : "paid";
    paid = round2(new_paid);
    std::int64_t at = return_day * kDayMs + (clinic_time(return_day) - return_day * kDayMs);
    updated = iso_text(at);
    std::int64_t index = static_cast<std::int64_t>(pending_returns_.size());
    // Moved away, so ref must not be used below this line. The index was read before the push and
    // goes into the event, whose time equals the updated_at just set on the sale.
    pending_returns_.push_back(std::move(ref));
    scheduled_[return_day].push_back({at, Kind::kSaleReturn, index});
  }
  std::string at = iso_text(ms);
  ins_sale_->text(id)
      .text(number)
      .text(patient_id)
      .text(name)
      .text(mrn)
      .text(ph)
      .text(doctor_id)
      .text(doctor_name)
      .text(at)
      .real(gross)
      .real(discount)
      .real(gst)
      .real(net)
      .real(is_void ? net : paid)
      .text(pay_status)
      .text(bill_status)
      .text(void_reason)
      .text(voided_at)
      .text("pharmacy")
      .text(at)
      .text(updated)
      .run();
  // The event shows the sale as it was made, complete and paid, even if the row already reflects a
  // void or a return. Those follow as events of their own.
  audit(ms, "insert", "sales", id,
        JsonObj()
            .str("billNumber", number)
            .str("billDate", at)
            .str("patientName", name)
            .real("netAmount", net)
            .str("paymentStatus", net > 0.009 ? "paid" : "pending")
            .str("billStatus", "completed")
            .done(),
        std::nullopt, std::string("pharmacy"));
  if (net > 0.009) {
    std::string pid = rng_.uuid7(ms);
    std::optional<std::string> pref;
    if (std::string(mode.first) == "UPI") pref = rng_.digits(12);
    ins_sale_payment_->text(pid)
        .text(id)
        .text(mode.second)
        .real(net)
        .null()
        .text(pref)
        .num(is_void ? 1 : 0)
        .text(at)
        .text(is_void ? voided_at : std::nullopt)
        .run();
    audit(ms, "insert", "sale_payments", pid,
          JsonObj()
              .str("saleId", id)
              .str("paymentMode", mode.second)
              .real("amount", net)
              .str("referenceNumber", pref)
              .done());
  }
  if (is_void) {
    audit(std::max(ms, ms + 300000), "void", "sales", id,
          JsonObj()
              .str("billNumber", number)
              .str("billStatus", "cancelled")
              .str("paymentStatus", "refunded")
              .real("amountPaid", net)
              .str("voidedAt", voided_at)
              .done(),
          JsonObj()
              .str("billNumber", number)
              .str("billStatus", "completed")
              .str("paymentStatus", "paid")
              .real("amountPaid", net)
              .done(),
          std::string("pharmacy"), void_reason);
  }
}

// Writes the return that sale() planned, with the refund worked out there, so that both rows
// agree. The units go back to their batch, but count as available only if the batch is still in
// the queue.
void Generator::sale_return(std::int64_t ms, std::int64_t index) {
  SaleRef& ref = pending_returns_[static_cast<std::size_t>(index)];
  std::size_t rl = static_cast<std::size_t>(ref.return_line);
  std::string id = rng_.uuid7(ms);
  std::string number = doc_number("SRT", ms);
  std::string remarks =
      rng_.chance(0.5) ? "Prescription changed by the doctor" : "Patient returned unused medicine";
  std::string at = iso_text(ms);
  ins_sale_return_->text(id)
      .text(number)
      .text(ref.id)
      .text(remarks)
      .real(ref.refund)
      .text("Cash")
      .null()
      .text("pharmacy")
      .text(at)
      .run();
  audit(ms, "insert", "sale_returns", id,
        JsonObj()
            .str("returnNumber", number)
            .str("saleId", ref.id)
            .real("refundAmount", ref.refund)
            .str("refundMode", "Cash")
            .done(),
        std::nullopt, std::string("pharmacy"), remarks);
  ins_sale_return_item_->text(rng_.uuid7(ms))
      .text(id)
      .text(ref.lines[rl].first)
      .num(ref.return_qty)
      .real(ref.unit_prices[rl])
      .real(ref.gsts[rl])
      .real(ref.refund)
      .run();
  return_stock(batches_[static_cast<std::size_t>(ref.lines[rl].second)], ref.return_qty, ms);
  // Each planned return is used once, so its strings and vectors are freed here. The empty entry
  // stays in place because the events hold indexes.
  ref = SaleRef{};
}

// Restocks the supplier's products that run low, records the receipt and settles its payments in
// advance. Batches are added in memory and audited here; their rows follow in finish() with the
// stock that is left by then.
void Generator::delivery(std::int64_t ms, std::int64_t supplier_index) {
  const Supplier& s = suppliers_[static_cast<std::size_t>(supplier_index)];
  std::int64_t day = ms / kDayMs;
  double years = static_cast<double>(day - first_day_) / 365.25;
  // Prices rise by 5 per cent a year from the first day, so after ten years a pack costs about
  // 1.63 times as much. Earlier batches keep the price they came with.
  double inflation = std::pow(1.05, years);
  std::vector<std::int64_t> wanted;
  for (std::size_t i = 0; i < products_.size(); ++i) {
    Product& p = products_[i];
    if (p.supplier != supplier_index) continue;
    refresh_available(p, day);
    double per_day = lines_per_day_ * day_weight(day) * p.weight * p.units_per_line;
    // Reorders when less than a week's expected sales plus one unit is left, since the supplier
    // comes once a week. The extra unit makes sure that slow products are restocked before they
    // run out.
    if (static_cast<double>(p.available) < per_day * 7 + 1) {
      wanted.push_back(static_cast<std::int64_t>(i));
    }
  }
  if (wanted.empty()) return;
  std::string id = rng_.uuid7(ms);
  std::string grn = doc_number("GRN", ms);
  std::string date = date_text(day);
  std::string inv_no = "INV/" + std::to_string(civil_from_days(day).y % 100) + "-" + rng_.digits(5);
  PurchaseRef ref{id, grn, s.id, {}};
  double total = 0, tax = 0;
  int line = 0;
  for (std::int64_t pi : wanted) {
    Product& p = products_[static_cast<std::size_t>(pi)];
    double per_day = lines_per_day_ * day_weight(day) * p.weight * p.units_per_line;
    // Eight days of sales in whole packs, at least one: a day more than the interval between
    // deliveries.
    std::int64_t packs = std::max<std::int64_t>(
        1,
        static_cast<std::int64_t>(std::ceil(per_day * 8 / static_cast<double>(p.units_per_pack))));
    Batch b;
    b.id = rng_.uuid7(ms);
    b.purchase_id = id;
    b.line = ++line;
    b.product = pi;
    b.batch_number = std::string(1, static_cast<char>('A' + rng_.below(26))) +
                     static_cast<char>('A' + rng_.below(26)) + rng_.digits(4);
    b.expiry_day = day + rng_.between(540, 1095);
    Civil e = civil_from_days(b.expiry_day);
    b.expiry = date_text(days_from_civil(e.y, e.m, 1));
    // Stock is judged by the first day of the expiry month, the same date that is stored as text,
    // so the simulation and the table agree on when a batch expires.
    b.expiry_day = days_from_civil(e.y, e.m, 1);
    b.mfg = date_text(day - rng_.between(30, 180));
    b.quantity = packs * p.units_per_pack;
    // Large orders sometimes earn one free pack in ten: 25 packs bring 2 free ones. They add to
    // the stock but not to the cost, as the line total counts quantity alone.
    b.free = packs >= 10 && rng_.chance(0.2) ? (packs / 10) * p.units_per_pack : 0;
    b.current = b.quantity + b.free;
    b.mrp = round2(p.pack_mrp * inflation / static_cast<double>(p.units_per_pack));
    b.purchase_price = round2(b.mrp / (1 + p.gst / 100) * 0.78);
    b.sale_price = b.mrp;
    b.gst = p.gst;
    b.discount_pct = rng_.chance(0.2) ? 2 : 0;
    double base = static_cast<double>(b.quantity) * b.purchase_price * (1 - b.discount_pct / 100);
    b.line_total = round2(base * (1 + p.gst / 100));
    b.created_ms = ms;
    total += b.line_total;
    tax += base * p.gst / 100;
    std::int64_t bi = static_cast<std::int64_t>(batches_.size());
    p.batches.push_back(bi);
    p.available += b.current;
    ref.batches.push_back(bi);
    audit(ms, "insert", "purchase_items", b.id,
          JsonObj()
              .str("purchaseId", id)
              .str("productId", p.id)
              .str("batchNumber", b.batch_number)
              .str("expiryDate", b.expiry)
              .num("quantity", b.quantity)
              .num("freeQuantity", b.free)
              .real("purchasePrice", b.purchase_price)
              .real("mrp", b.mrp)
              .real("salePrice", b.sale_price)
              .done());
    batches_.push_back(std::move(b));
  }
  total = round2(total);
  ins_purchase_->text(id)
      .text(grn)
      .text(s.id)
      .text(inv_no)
      .text(date)
      .text(date)
      .null()
      .real(total)
      .real(0)
      .real(round2(tax))
      .text("pharmacy")
      .text(iso_text(ms))
      .num(0)
      .null()
      .run();
  audit(ms, "insert", "purchases", id,
        JsonObj()
            .str("grnNumber", grn)
            .str("invoiceNumber", inv_no)
            .str("invoiceDate", date)
            .real("totalAmount", total)
            .num("isOpeningStock", 0)
            .done(),
        std::nullopt, std::string("pharmacy"));
  // Suppliers are paid on credit terms: mostly in one payment within weeks, some in two.
  static const std::array<std::pair<const char*, const char*>, 4> kPayModes = {
      {{"bank_transfer", "Bank Transfer"}, {"upi", "UPI"}, {"cheque", "Cheque"}, {"cash", "Cash"}}};
  std::vector<std::pair<double, std::int64_t>> pays;
  std::int64_t due = day + rng_.between(7, 40);
  // About 12 per cent of receipts are paid in two parts, where the second takes the exact
  // remainder. Of the others 97 per cent are paid once, and the rest stay unpaid.
  if (rng_.chance(0.12)) {
    double half = round2(total / 2);
    pays.push_back({half, day + rng_.between(3, 15)});
    pays.push_back({round2(total - half), due + 10});
  } else if (!rng_.chance(0.03)) {
    pays.push_back({total, due});
  }
  for (auto [amount, pday] : pays) {
    // Payments are in date order, so the first one past the end of the history also ends the list.
    // Recent receipts therefore still show money owed.
    if (pday > last_day_) break;
    auto mode = rng_.pick(kPayModes);
    std::string pid = rng_.uuid7(pday * kDayMs + 5 * 3600000);
    std::optional<std::string> pref;
    if (std::string(mode.first) != "cash") pref = rng_.digits(10);
    ins_purchase_payment_->text(pid)
        .text(id)
        .text(mode.first)
        .text(mode.second)
        .real(amount)
        .text(pref)
        .text(date_text(pday))
        .null()
        .text("pharmacy")
        .text(iso_text(pday * kDayMs + 5 * 3600000))
        .run();
    audit(pday * kDayMs + 5 * 3600000, "insert", "purchase_payments", pid,
          JsonObj()
              .str("purchaseId", id)
              .str("paymentMode", mode.second)
              .real("amount", amount)
              .str("paymentDate", date_text(pday))
              .str("referenceNumber", pref)
              .done(),
          std::nullopt, std::string("pharmacy"));
  }
  std::int64_t index = static_cast<std::int64_t>(purchases_.size());
  purchases_.push_back(std::move(ref));
  std::int64_t return_day = day + rng_.between(15, 60);
  // Planned 15 to 60 days ahead, for some 3 per cent of receipts whose date still fits. The index
  // was read before the move into purchases_ and tells purchase_return() which receipt it is.
  if (return_day <= last_day_ && rng_.chance(0.03)) {
    std::int64_t at = return_day * kDayMs + 6 * 3600000 + rng_.below(3600000);
    scheduled_[return_day].push_back({at, Kind::kPurchaseReturn, index});
  }
}

// Sends part of a receipt back to the supplier and books the credit for it. What is left in the
// batches on that day decides the amounts, which is why it runs as an event and is not worked out
// at delivery.
void Generator::purchase_return(std::int64_t ms, std::int64_t index) {
  PurchaseRef& ref = purchases_[static_cast<std::size_t>(index)];
  std::vector<std::pair<std::int64_t, std::int64_t>> lines;  // batch, quantity
  for (std::int64_t bi : ref.batches) {
    Batch& b = batches_[static_cast<std::size_t>(bi)];
    // At most two batches, each with at least 2 units left, so returning a quarter or at least one
    // never empties a batch: of 2 units 1 goes back, of 40 units 10.
    if (b.current >= 2 && lines.size() < 2 && rng_.chance(0.3)) {
      lines.push_back({bi, std::max<std::int64_t>(1, b.current / 4)});
    }
  }
  // If no batch qualifies there is no return at all, and no PRT number has been used up.
  if (lines.empty()) return;
  std::string id = rng_.uuid7(ms);
  std::string number = doc_number("PRT", ms);
  double total = 0;
  std::string remarks = rng_.chance(0.5) ? "Damaged in transit" : "Short expiry";
  std::vector<std::tuple<std::string, std::int64_t, double, double, double>> items;
  for (auto [bi, qty] : lines) {
    Batch& b = batches_[static_cast<std::size_t>(bi)];
    double line_total = round2(static_cast<double>(qty) * b.purchase_price * (1 + b.gst / 100));
    total += line_total;
    items.emplace_back(b.id, qty, b.purchase_price, b.gst, line_total);
    take_stock(b, qty, ms);
  }
  total = round2(total);
  ins_purchase_return_->text(id)
      .text(number)
      .text(ref.id)
      .text(remarks)
      .real(total)
      .text("pharmacy")
      .text(iso_text(ms))
      .run();
  audit(ms, "insert", "purchase_returns", id,
        JsonObj()
            .str("returnNumber", number)
            .str("purchaseId", ref.id)
            .real("totalValue", total)
            .done(),
        std::nullopt, std::string("pharmacy"), remarks);
  for (const auto& [batch, qty, cost, gst, line_total] : items) {
    ins_purchase_return_item_->text(rng_.uuid7(ms))
        .text(id)
        .text(batch)
        .num(qty)
        .real(cost)
        .real(gst)
        .real(line_total)
        .run();
  }
  // The supplier owes the value returned: a credit note, refunded in cash about half the time.
  std::string credit = rng_.uuid7(ms);
  bool refunded = rng_.chance(0.5);
  ins_credit_->text(credit)
      .text(ref.supplier_id)
      .text("purchase_return")
      .text(number)
      .real(total)
      .real(refunded ? 0.0 : total)
      .text(refunded ? "refunded" : "open")
      .text(iso_text(ms))
      .text(refunded ? std::optional<std::string>(iso_text(ms + 7 * kDayMs)) : std::nullopt)
      .run();
  audit(ms, "insert", "supplier_credits", credit,
        JsonObj()
            .str("supplierId", ref.supplier_id)
            .str("sourceType", "purchase_return")
            .str("returnNumber", number)
            .real("originalAmount", total)
            .str("status", "open")
            .done());
  if (refunded) {
    std::string rid = rng_.uuid7(ms + 7 * kDayMs);
    ins_credit_refund_->text(rid)
        .text(credit)
        .real(total)
        .text("Refunded by cheque")
        .text("pharmacy")
        .text(iso_text(ms + 7 * kDayMs))
        .run();
    audit(ms + 7 * kDayMs, "insert", "supplier_credit_refunds", rid,
          JsonObj().str("creditId", credit).real("amount", total).done(), std::nullopt,
          std::string("pharmacy"), std::string("Refunded by cheque"));
  }
}

// Notes an order placed with a supplier by phone or message. It stands apart from the stock:
// delivery() works from the shelves and does not look at these rows. Three in ten are for a named
// patient, so there must be at least one.
void Generator::supplier_order(std::int64_t ms) {
  const Supplier& s = rng_.pick(suppliers_);
  bool special = rng_.chance(0.3);
  std::optional<std::string> pname, pphone, pid;
  if (special) {
    const Patient& p = patients_[static_cast<std::size_t>(pick_patient())];
    pname = p.name;
    pphone = p.phone;
    pid = p.id;
  }
  std::int64_t day = ms / kDayMs;
  // Orders of the last three days stay open, and so do one in ten of the earlier ones, which gives
  // the open-orders list something to show.
  bool received = day + 3 <= last_day_ && rng_.chance(0.9);
  ins_supplier_order_->text(rng_.uuid7(ms))
      .text(s.id)
      .text(s.name)
      .text(s.phone)
      .text(special ? "SPECIAL_PATIENT_ORDER" : "REGULAR_STOCK")
      .text(rng_.chance(0.6) ? "PHONE_CALL" : "WHATSAPP")
      .text("single-user")
      .text("Owner")
      .null()
      .text(iso_text(ms))
      .text(date_text(day + 2))
      .num(received ? 1 : 0)
      .text(received ? std::optional<std::string>(iso_text(ms + 2 * kDayMs)) : std::nullopt)
      .num(special ? 1 : 0)
      .text(pname)
      .text(pphone)
      .text(pid)
      .null()
      .text(iso_text(ms))
      .run();
}

// Plays one day: it draws how many events of each kind occur, adds the deliveries and follow-ups
// that are due, sorts everything by time and carries it out in that order. Days must be passed in
// ascending order.
void Generator::simulate_day(std::int64_t day, double scale) {
  today_ = day;
  double w = day_weight(day) * scale;
  std::vector<Event> events;
  auto add = [&](Kind k, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) events.push_back({clinic_time(day), k, -1});
  };
  add(Kind::kNewPatient, rng_.count(10000.0 / 365.25 * w));
  // Yearly totals become a daily mean, varied by the day's weight. 70000 visits a year are wanted,
  // but 85 per cent of 10000 new patients see a doctor on registering, so those 8500 are left out
  // here.
  add(Kind::kVisit, rng_.count((70000.0 - 8500.0) / 365.25 * w));
  add(Kind::kAdmission, rng_.count(6000.0 / 365.25 * w));
  // The yearly figure counts tests, while an event is an order. One to four tests with shares of
  // 50, 30, 15 and 5 per cent make 1.75 on average, hence the division; imaging uses 1.1 for the
  // same reason.
  add(Kind::kLabOrder, rng_.count(40000.0 / 1.75 / 365.25 * w));
  add(Kind::kXray, rng_.count(5000.0 / 1.1 / 365.25 * w));
  add(Kind::kUsg, rng_.count(4000.0 / 1.1 / 365.25 * w));
  add(Kind::kSale, rng_.count(lines_per_day_ / 2.75 * w / day_weight(day) * day_weight(day)));
  if (rng_.chance(0.3)) add(Kind::kSupplierOrder, 1);
  int wd = weekday(day);
  if (wd != 0) {
    for (std::size_t s = 0; s < suppliers_.size(); ++s) {
      if (suppliers_[s].delivery_weekday == wd) {
        events.push_back({day * kDayMs + 5 * 3600000 + rng_.below(7200000), Kind::kDelivery,
                          static_cast<std::int64_t>(s)});
      }
    }
  }
  auto due = scheduled_.find(day);
  if (due != scheduled_.end()) {
    events.insert(events.end(), due->second.begin(), due->second.end());
    // The list is copied into the day's events and then dropped, so the map holds nothing but
    // future days.
    scheduled_.erase(due);
  }
  // Stable, so events with the same millisecond keep the order in which they were added and a seed
  // leads to the same history again.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.ms < b.ms; });
  for (const Event& e : events) {
    switch (e.kind) {
      case Kind::kNewPatient: {
        // The patient is registered before the visit is written, as visit() looks the patient up
        // by the returned index.
        std::int64_t p = new_patient(e.ms);
        // Most new patients are registered to see a doctor the same hour.
        if (rng_.chance(0.85)) visit(e.ms + rng_.between(60000, 600000), p, true);
        break;
      }
      case Kind::kVisit:
        // The guards against an empty patient list matter on the first morning, when nobody has
        // been registered yet. Admissions need none, since admission() registers somebody itself
        // in that case.
        if (!patients_.empty()) visit(e.ms, pick_patient(), false);
        break;
      case Kind::kAdmission:
        admission(e.ms);
        break;
      case Kind::kDischarge:
        discharge(e.ms, e.ref);
        break;
      case Kind::kLabOrder:
        if (!patients_.empty()) lab_order(e.ms);
        break;
      case Kind::kXray:
        if (!patients_.empty()) imaging_order(e.ms, true);
        break;
      case Kind::kUsg:
        if (!patients_.empty()) imaging_order(e.ms, false);
        break;
      case Kind::kSale:
        sale(e.ms);
        break;
      case Kind::kSaleReturn:
        sale_return(e.ms, e.ref);
        break;
      case Kind::kDelivery:
        delivery(e.ms, e.ref);
        break;
      case Kind::kPurchaseReturn:
        purchase_return(e.ms, e.ref);
        break;
      case Kind::kSupplierOrder:
        if (!patients_.empty()) supplier_order(e.ms);
        break;
    }
  }
}

// Writes what could not be written earlier because it kept changing: the batches with their
// remaining stock, the latest prices and the next document numbers. It runs inside the transaction
// that the caller commits.
void Generator::finish() {
  say("writing batches and counters");
  Sql ins(db_,
          "INSERT INTO purchase_items (id, purchase_id, line_number, product_id, batch_number, "
          "expiry_date, manufacture_date, quantity, free_quantity, current_quantity, "
          "purchase_price, mrp, sale_price, gst_percent, supplier_discount_percentage, line_total, "
          "created_at, storage_location_id, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // Sale lines and returns already refer to these ids. That works because foreign keys are
  // switched off while loading and are checked once all rows are in.
  for (const Batch& b : batches_) {
    const Product& p = products_[static_cast<std::size_t>(b.product)];
    ins.text(b.id)
        .text(b.purchase_id)
        .num(b.line)
        .text(p.id)
        .text(b.batch_number)
        .text(b.expiry)
        .text(b.mfg)
        .num(b.quantity)
        .num(b.free)
        .num(b.current)
        .real(b.purchase_price)
        .real(b.mrp)
        .real(b.sale_price)
        .real(b.gst)
        .real(b.discount_pct)
        .real(b.line_total)
        .text(iso_text(b.created_ms))
        .text(storage_locations_[static_cast<std::size_t>(b.product) % storage_locations_.size()])
        .text(b.updated_ms ? std::optional<std::string>(iso_text(b.updated_ms)) : std::nullopt)
        .run();
  }
  // The catalogue remembers the prices of each product's latest receipt, per pack.
  Sql last(db_,
           "UPDATE products SET last_purchase_price = ?, last_mrp = ?, last_sale_price = ? "
           "WHERE id = ?");
  std::vector<const Batch*> latest(products_.size(), nullptr);
  // Batches are stored in order of receipt, so a later one overwrites an earlier one and the
  // newest remains.
  for (const Batch& b : batches_) latest[static_cast<std::size_t>(b.product)] = &b;
  for (std::size_t i = 0; i < products_.size(); ++i) {
    const Batch* b = latest[i];
    if (!b) continue;
    double upp = static_cast<double>(products_[i].units_per_pack);
    // Batches hold unit prices, the catalogue pack prices: 6.96 a unit at 10 to a pack is stored
    // as 69.60.
    last.real(round2(b->purchase_price * upp))
        .real(round2(b->mrp * upp))
        .real(round2(b->sale_price * upp))
        .text(products_[i].id)
        .run();
  }
  Sql counter(db_, "INSERT INTO counters (counter_key, next_value) VALUES (?, ?)");
  for (const auto& [key, next] : counters_) counter.text(key).num(next).run();
  counter.text("patient_mrn").num(static_cast<std::int64_t>(patients_.size()) + 1).run();
  // The installation was set up on the first day: the rows the program seeds at set-up carry
  // that day, not the time of generation, so the same seed gives the same history.
  std::string setup = iso_text(first_day_ * kDayMs + 3 * 3600000);
  for (const char* sql :
       {"UPDATE users SET updated_at = ?1", "UPDATE lab_test_templates SET created_at = ?1",
        "UPDATE xray_test_templates SET created_at = ?1",
        "UPDATE usg_test_templates SET created_at = ?1",
        "UPDATE lan_sync_config SET updated_at = ?1", "UPDATE lan_sync_cursors SET updated_at = ?1",
        "UPDATE report_sync_sources SET updated_at = ?1",
        "UPDATE report_sync_cursors SET updated_at = ?1"}) {
    Sql(db_, sql).text(setup).run();
  }
  Sql mod(db_, "INSERT OR IGNORE INTO installation_modules (module, enabled_at) VALUES (?, ?)");
  std::int64_t t0 = first_day_ * kDayMs + 3 * 3600000;
  for (const char* m : {"reception", "pharmacy", "lab"})
    mod.text(m).text(iso_text(t0 += 1000)).run();
}

// Prepares everything and plays the days. Statements come before make_people(), which already
// writes audit events; suppliers come before the products that refer to them, and the sales rate
// before the opening stock that is sized by it.
void Generator::run() {
  load_catalogues();
  ins_patient_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO patients (id, mrn, name, legal_name, phone, abha_id, age, sex, address, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_visit_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO op_visits (id, visit_number, patient_id, visit_date, doctor_name, "
      "department, status, notes, created_at, service_description, updated_at, cancelled_at, "
      "cancel_reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_admission_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO ip_admissions (id, admission_number, patient_id, admitted_at, ward, "
      "bed_number, admitting_doctor, reason, status, discharged_at, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_summary_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO discharge_summaries (id, admission_id, status, diagnosis, clinical_course, "
      "condition_at_discharge, condition_note, medications, follow_up_instructions, "
      "follow_up_date, discharging_doctor, discharge_type, created_at, updated_at, "
      "finalized_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_invoice_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO invoices (id, invoice_number, patient_id, source_type, source_id, "
      "invoice_date, gross_amount, discount_amount, tax_amount, net_amount, amount_paid, "
      "payment_status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_item_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO invoice_items (id, invoice_id, description, quantity, unit_price, amount) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  ins_payment_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO invoice_payments (id, invoice_id, amount, payment_mode, reference_number, "
      "paid_at) VALUES (?, ?, ?, ?, ?, ?)");
  ins_lab_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO lab_reports (id, patient_id, template_id, template_name, report_type, "
      "doctor_name, invoice_id, status, notes, collected_at, reported_at, finalized_at, "
      "created_at, updated_at, order_date, is_void, voided_at, order_group_id) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_lab_field_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO lab_report_fields (id, report_id, template_field_id, sort_order, "
      "field_name, unit, reference_range, value, field_type) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  const char* imaging =
      " (id, patient_id, template_id, template_name, doctor_name, print_mrn, invoice_id, "
      "order_date, created_at, is_void, voided_at, updated_at, void_reason) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  ins_xray_ =
      std::make_unique<Sql>(db_, (std::string("INSERT INTO xray_orders") + imaging).c_str());
  ins_usg_ = std::make_unique<Sql>(db_, (std::string("INSERT INTO usg_orders") + imaging).c_str());
  ins_sale_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO sales (id, bill_number, patient_id, patient_name_snapshot, mrn_snapshot, "
      "phone_snapshot, doctor_id, doctor_name_snapshot, bill_date, gross_amount, "
      "discount_amount, tax_amount, net_amount, amount_paid, payment_status, bill_status, "
      "void_reason, voided_at, created_by, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_sale_item_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO sale_items (id, sale_id, purchase_item_id, product_id, "
      "product_name_snapshot, batch_number, expiry_date, quantity, unit_price, gst_percent, "
      "tax_amount, line_total) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_sale_payment_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO sale_payments (id, sale_id, payment_mode, amount, payer_name, "
      "reference_number, is_void, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_sale_return_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO sale_returns (id, return_number, sale_id, remarks, refund_amount, "
      "refund_mode, refund_reference, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_sale_return_item_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO sale_return_items (id, sale_return_id, sale_item_id, quantity, unit_price, "
      "gst_percent, line_total) VALUES (?, ?, ?, ?, ?, ?, ?)");
  ins_purchase_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO purchases (id, grn_number, supplier_id, invoice_number, invoice_date, "
      "received_date, notes, total_amount, discount, tax_amount, created_by, created_at, "
      "is_opening_stock, opening_stock_import_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?)");
  ins_purchase_payment_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO purchase_payments (id, purchase_id, payment_mode_id, payment_mode_name, "
      "amount, reference_number, payment_date, notes, created_by, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_purchase_return_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO purchase_returns (id, return_number, purchase_id, remarks, total_value, "
      "created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
  ins_purchase_return_item_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO purchase_return_items (id, purchase_return_id, purchase_item_id, quantity, "
      "unit_cost, gst_percent, line_total) VALUES (?, ?, ?, ?, ?, ?, ?)");
  ins_credit_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO supplier_credits (id, supplier_id, source_type, return_number, "
      "original_amount, remaining_amount, status, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_credit_refund_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO supplier_credit_refunds (id, credit_id, amount, notes, settled_by, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?)");
  ins_supplier_order_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO supplier_orders (id, supplier_id, supplier_name, supplier_contact_number, "
      "order_type, communication_mode, informed_by_user_id, informed_by_name, "
      "supplier_contact_person, contacted_at, estimated_delivery_date, is_received, "
      "received_at, is_special_item, patient_name, patient_phone, patient_id, notes, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins_audit_ = std::make_unique<Sql>(
      db_,
      "INSERT INTO audit_events (id, happened_at, actor, action, entity, record_id, reason, "
      "before_json, after_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");

  // Two million sale lines in ten years: about 550 a day on average.
  lines_per_day_ = 200000.0 / 365.25;
  // The weights of all days do not average 1. Dividing the number of days by their sum gives a
  // factor that makes them do so, and the yearly totals in simulate_day then hold on average over
  // the whole history.
  double weight_sum = 0;
  for (std::int64_t d = first_day_; d <= last_day_; ++d) weight_sum += day_weight(d);
  double scale = static_cast<double>(last_day_ - first_day_ + 1) / weight_sum;

  make_people();
  make_products();
  opening_stock();
  int shown_year = civil_from_days(first_day_).y;
  for (std::int64_t d = first_day_; d <= last_day_; ++d) {
    simulate_day(d, scale);
    Civil c = civil_from_days(d);
    // Commits on the first of each month and on the last day to keep transactions of moderate
    // size. A new one is opened straight away, since finish() and the caller's closing COMMIT need
    // it.
    if (c.d == 1 || d == last_day_) {
      exec(db_, "COMMIT");
      exec(db_, "BEGIN");
    }
    if ((c.m == 12 && c.d == 31) || d == last_day_) {
      say(std::to_string(shown_year) + ": " + std::to_string(patients_.size()) + " patients, " +
          std::to_string(ins_visit_->rows()) + " visits, " + std::to_string(ins_invoice_->rows()) +
          " invoices, " + std::to_string(ins_sale_item_->rows()) + " sale lines, " +
          std::to_string(batches_.size()) + " batches, " + std::to_string(audit_rows_) +
          " audit events so far");
      // The line just printed covered the year that ends today, so the next one is for the year
      // after.
      shown_year = c.y + 1;
    }
  }
  finish();
}

// Lists the tables first and counts them in a second pass, including those that the generator did
// not fill. Names beginning with sqlite_ are SQLite's own and are left out.
std::vector<std::pair<std::string, std::int64_t>> Generator::counts() const {
  std::vector<std::pair<std::string, std::int64_t>> out;
  each_row(db_,
           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
           "ORDER BY name",
           [&](sqlite3_stmt* st) {
             out.push_back({col_text(st, 0), 0});
           });
  for (auto& [table, n] : out) {
    std::string sql = "SELECT COUNT(*) FROM \"" + table + "\"";
    each_row(db_, sql.c_str(), [&](sqlite3_stmt* st) { n = sqlite3_column_int64(st, 0); });
  }
  return out;
}

// What a reports computer of this site holds after pulling every source from the start: each
// module's datasets as its report feed sends them, and the whole audit trail, each row stamped
// with the time it changed. The lab computer's own invoices and payments are left out: in this
// one clinic file they are the reception desk's, already mirrored from there. Reads the clinic's
// tables from `db` and writes the mirror tables of the database attached as "mirror".
void mirror_report_feeds(sqlite3* db, const GenerateOptions& options) {
  struct Source {
    const char* module;
    const char* machine;
  };
  // The machine names must match those in the CASE of the audit query below, so that a module's
  // records and its audit trail appear to come from the same computer.
  const Source sources[] = {
      {"reception", "reception-desk"}, {"pharmacy", "pharmacy-counter"}, {"lab", "lab-desk"}};
  for (const Source& src : sources) {
    for (const store::FeedDataset& ds : store::feed_datasets(src.module)) {
      std::string name = ds.name;
      if (std::string(src.module) == "lab" && (name == "invoices" || name == "invoice_payments")) {
        continue;
      }
      if (options.progress) options.progress(std::string("mirroring ") + src.module + " " + name);
      // The feed's own query becomes a named table whose columns are taken by position, so it must
      // return these five in this order. Parameters 1 and 2 are left to that query, which is why
      // the numbering here starts at ?3.
      std::string sql =
          std::string("WITH f(record_id, event_date, is_void, payload, changed_at) AS (") + ds.sql +
          ") INSERT INTO mirror.report_mirror_records (source_module, source_machine, "
          "dataset, record_id, event_date, is_void, payload_json, synced_at) "
          "SELECT ?3, ?4, ?5, record_id, event_date, is_void, payload, changed_at "
          "FROM f";
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " mirroring " + name);
      }
      // A range wide enough for any date in the history, so that the feed is read from its
      // beginning.
      sqlite3_bind_text(st, 1, "1970-01-01T00:00:00.000Z", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, "9999-12-31T23:59:59.999Z", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 3, src.module, -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 4, src.machine, -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 5, ds.name, -1, SQLITE_STATIC);
      int rc = sqlite3_step(st);
      sqlite3_finalize(st);
      if (rc != SQLITE_DONE) {
        throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " mirroring " + name);
      }
    }
  }
  // A reports computer runs reception and its Reports module, both enabled when it was set up.
  exec(db,
       "INSERT OR IGNORE INTO mirror.installation_modules (module, enabled_at) "
       "SELECT 'reception', MIN(enabled_at) FROM main.installation_modules");
  // One second after the module above, so the two have a definite order. Both times derive from
  // the clinic's own and not from the clock, which keeps the mirror file the same for the same
  // history.
  exec(db,
       "INSERT OR IGNORE INTO mirror.installation_modules (module, enabled_at) "
       "SELECT 'reports', strftime('%Y-%m-%dT%H:%M:%fZ', MIN(enabled_at), '+1 second') "
       "FROM main.installation_modules");
  if (options.progress) options.progress("mirroring the audit trail");
  exec(db,
       "INSERT INTO mirror.report_mirror_audit_events (id, source_module, source_machine, "
       "source_seq, "
       "happened_at, actor, action, entity, record_id, reason, before_json, after_json, "
       "synced_at) SELECT id, source_module, CASE source_module WHEN 'pharmacy' THEN "
       "'pharmacy-counter' WHEN 'lab' THEN 'lab-desk' ELSE 'reception-desk' END, seq, "
       "happened_at, actor, action, entity, record_id, reason, before_json, after_json, "
       "happened_at FROM main.audit_events ORDER BY seq");
}

}  // namespace

// Checks the options, builds the database in a work file and moves it into place. Problems are
// reported by exception, and once the work file is open a failure also removes the partial files.
GenerateSummary generate_clinic_database(const GenerateOptions& options) {
  auto started = std::chrono::steady_clock::now();
  if (options.years < 1 || options.years > 50) {
    throw std::runtime_error("The number of years must be between 1 and 50");
  }
  std::error_code ec;
  // Existing files are refused, not overwritten. An empty mirror path means that no mirror is
  // wanted and is skipped.
  for (const fs::path& target : {options.out, options.mirror_out}) {
    if (!target.empty() && fs::exists(target, ec)) {
      throw std::runtime_error(target.string() + " already exists; choose a new file");
    }
  }
  if (!options.mirror_out.empty() &&
      fs::weakly_canonical(options.mirror_out, ec) == fs::weakly_canonical(options.out, ec)) {
    throw std::runtime_error("the mirror file must be another file than the clinic's");
  }
  std::int64_t last_day;
  if (options.end_date.empty()) {
    last_day = std::chrono::duration_cast<std::chrono::hours>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() /
               24;
  } else {
    last_day = parse_date(options.end_date);
  }
  Civil end = civil_from_days(last_day);
  // The history starts the day after the same date years ago, so it spans whole years: with 10
  // years to 2024-06-15 it begins on 2014-06-16. Counting from the first of the month copes with
  // 29 February: one year to 2024-02-29 begins on 2023-03-02.
  std::int64_t first_day = days_from_civil(end.y - options.years, end.m, 1) + (end.d - 1) + 1;

  // Work on a file beside the target and move it into place at the end, so that a stopped run
  // never leaves a half-written database under the chosen name.
  fs::path work = options.out;
  work += ".partial";
  fs::path mirror_work = options.mirror_out;
  if (!mirror_work.empty()) mirror_work += ".partial";
  // Also clears what SQLite may leave beside a database. The error code is ignored, as most of
  // these files usually do not exist.
  auto remove_partials = [&] {
    for (const fs::path& w : {work, mirror_work}) {
      if (w.empty()) continue;
      for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(w.string() + suffix, ec);
    }
  };
  // Leftovers of an interrupted run must go first; otherwise the schema would be created on top of
  // a half-filled database.
  remove_partials();
  if (options.progress) options.progress("creating the schema in " + work.string());
  // The program's own start-up code creates the schema and seed rows. Its connections are closed
  // before the file is opened again below with a plain handle.
  db::create_pool_at_path(work)->close();
  if (!mirror_work.empty()) {
    // The reports computer's own database: the same program's schema and seed data, with only
    // its mirror tables filled.
    if (options.progress) options.progress("creating the schema in " + mirror_work.string());
    db::create_pool_at_path(mirror_work)->close();
  }

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(work.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it holds the message, so the
    // text is copied before closing. Closing a null handle does nothing.
    std::string text = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    throw std::runtime_error(text);
  }
  GenerateSummary summary;
  try {
    // Bulk load: no journal, no syncing, a large cache; the file is only moved into place once
    // complete. The audit, touch and change-clock triggers are set aside and put back from their
    // stored text, because this history carries its own times and audit trail; every other
    // trigger (derived data such as search indexes) keeps running as the rows go in.
    exec(db, "PRAGMA journal_mode = OFF");
    exec(db, "PRAGMA synchronous = OFF");
    exec(db, "PRAGMA cache_size = -400000");
    exec(db, "PRAGMA foreign_keys = OFF");
    exec(db, "PRAGMA temp_store = MEMORY");
    // Names and definitions are read completely before the first trigger is dropped, since
    // dropping deletes the stored text that is needed to create it again. The ESCAPE clauses make
    // the underscores literal, which LIKE would otherwise take for any character.
    std::vector<std::pair<std::string, std::string>> triggers;
    each_row(db,
             "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND (name LIKE "
             "'trg\\_audit\\_%' ESCAPE '\\' OR name LIKE '%\\_touch' ESCAPE '\\' OR name LIKE "
             "'trg\\_change\\_clock\\_%' ESCAPE '\\') ORDER BY name",
             [&](sqlite3_stmt* st) {
               triggers.push_back({col_text(st, 0), col_text(st, 1)});
             });
    exec(db, "BEGIN");
    for (const auto& [name, sql] : triggers) exec(db, "DROP TRIGGER \"" + name + "\"");
    // Lives inside the try block on purpose of order: its prepared statements are finalised when
    // the block is left, also by an exception, and only then can sqlite3_close succeed.
    Generator gen(db, options, first_day, last_day);
    gen.run();
    for (const auto& [name, sql] : triggers) exec(db, sql);
    exec(db, "COMMIT");
    if (!mirror_work.empty()) {
      sqlite3_stmt* st = nullptr;
      // The path is bound as a parameter, so quotes or other special characters in it need no
      // escaping.
      sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS mirror", -1, &st, nullptr);
      sqlite3_bind_text(st, 1, mirror_work.c_str(), -1, SQLITE_TRANSIENT);
      int rc = sqlite3_step(st);
      sqlite3_finalize(st);
      if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
      exec(db, "PRAGMA mirror.journal_mode = OFF");
      exec(db, "PRAGMA mirror.synchronous = OFF");
      exec(db, "BEGIN");
      mirror_report_feeds(db, options);
      // The transaction has to end before the journal mode can change and before the file can be
      // detached.
      exec(db, "COMMIT");
      exec(db, "PRAGMA mirror.journal_mode = WAL");
      exec(db, "DETACH DATABASE mirror");
    }
    if (options.progress) options.progress("checking foreign keys");
    bool fk_ok = true;
    // Makes up for loading with foreign keys off. The check returns one row for each broken
    // reference, so any row at all fails the run. It needs the batches from finish(), to which
    // sale lines refer.
    each_row(db, "PRAGMA foreign_key_check", [&](sqlite3_stmt*) { fk_ok = false; });
    if (!fk_ok) throw std::runtime_error("the generated rows break a foreign key");
    summary.rows = gen.counts();
    exec(db, "PRAGMA journal_mode = WAL");
  } catch (...) {
    sqlite3_close(db);
    // With the journal off there is nothing to roll back to, so a failed load leaves the work
    // files in an undefined state. They are deleted and the error is passed on.
    remove_partials();
    throw;
  }
  sqlite3_close(db);
  for (const fs::path& w : {work, mirror_work}) {
    if (w.empty()) continue;
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(w.string() + suffix, ec);
  }
  // The clinic file is moved last. If it exists under its final name, the mirror asked for along
  // with it is already in place too.
  if (!mirror_work.empty()) fs::rename(mirror_work, options.mirror_out);
  fs::rename(work, options.out);
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return summary;
}

}  // namespace kalvix::bench
