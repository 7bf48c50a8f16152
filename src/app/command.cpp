/*
 * Turns the JSON arguments of a command into typed values, or throws a CommandError worded for
 * whoever sent them. CommandContext getters look a key up among the arguments. ObjectArg does the
 * same inside one struct, and ObjectList hands out the structs of an array. Strict getters end in
 * a throw on a missing key or wrong type, and the optional ones first turn absent or null into
 * nullopt, then call the strict one. ObjectArg and ObjectList point into the JSON they were given,
 * so that JSON must outlive them. The clean-ups at the end work on text already read.
 */
#include "app/command.h"

#include <fmt/format.h>

#include <cmath>

#include "support/unicode.h"

namespace kalvix::app {

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      // dump() prints signed and unsigned integers alike, so one line serves both types without a
      // cast that could wrap.
      return fmt::format("integer `{}`", v.dump());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    // Wrapping the clipped text in Json again makes dump() add the quotes and escapes. The replace
    // handler puts a substitute for bytes that are not UTF-8, where the default handler would
    // throw while the refusal is being built.
    case Json::value_t::string:
      // The reader repeats a wrong value; a huge one is cut to its beginning.
      return fmt::format("string {}",
                         Json(support::clip_for_message(v.get_ref<const std::string&>()))
                             .dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

namespace {

std::string describe(const Json& v) { return describe_json_value(v); }

// The words of a type refusal (see TypeWords); `field` is named only by the older words.
std::string type_refusal(TypeWords words, const Json& v, std::string_view expected,
                         const char* field) {
  // A null `field` leaves the suffix empty, as when the wrong value is the struct or list itself
  // and not one of its fields.
  const std::string for_field = field ? fmt::format(" for field `{}`", field) : std::string();
  switch (words) {
    case TypeWords::field_named:
      // A number is called just "value" here: 5 sent for a text field `name` gives "invalid type:
      // value, expected a string for field `name`".
      return fmt::format("invalid type: {}, expected {}{}",
                         v.is_number() ? std::string("value") : describe(v), expected, for_field);
    case TypeWords::field_named_value_unshown:
      return fmt::format("invalid type: expected {}{}", expected, for_field);
    case TypeWords::bridge:
      break;
  }
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

// An integer that fits an i64; `whole_floats` also takes a float without a fraction.
std::optional<std::int64_t> whole_number(const Json& v, bool whole_floats) {
  // Unsigned must be tested first: the library's is_number_integer() is true for unsigned numbers
  // as well, and get<int64_t>() would turn 9223372036854775808 into a negative number.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (whole_floats && v.is_number_float()) {
    // The range is checked before the cast, because casting a double that does not fit is
    // undefined. The upper bound is exclusive since INT64_MAX itself has no exact double. 3.0
    // gives 3; 3.5 and NaN give nullopt.
    const double d = v.get<double>();
    // [-2^63, 2^63): the doubles an i64 holds.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d)) {
      return static_cast<std::int64_t>(d);
    }
  }
  return std::nullopt;
}

std::string trim_ascii(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  // Text of nothing but white space ends here; substr() would throw if given npos as its start.
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

}  // namespace

// Counts open brackets in one pass without parsing or recursion, so it can run on text of any
// depth. Brackets inside strings do not count, and matching pairs are not checked. With limit 1,
// "[[1]]" returns true at the second bracket.
bool json_nesting_exceeds(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string. If the backslash is the
        // last character, the index passes the end and the loop's test stops it.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

namespace {

// A reader of the plain subset of JSON. Every value it accepts is one the JSON library reads
// the same way (a whole number: unsigned when not negative, as the library stores it); anything
// else stops it, and the caller falls back to the library.
class PlainJsonReader {
 public:
  // Keeps pointers into `text` and copies nothing, so the text must stay alive until read()
  // returns.
  explicit PlainJsonReader(std::string_view text) : p_(text.data()), end_(p_ + text.size()) {}

  std::optional<Json> read() {
    Json v;
    if (!value(v, 0)) return std::nullopt;
    space();
    // Anything but white space after the value refuses the whole text, so "1 2" is not read as 1.
    if (p_ != end_) return std::nullopt;
    return v;
  }

 private:
  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // White space is skipped even when the answer is false, but a character that does not match
  // stays unread, so the caller can try another one, as with ',' and then '}'.
  bool take(char c) {
    space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool word(std::string_view w) {
    // The length is compared first so that the view cannot reach past the end. What follows the
    // word is not looked at here: "truex" fails at the next take() or at the end check in read().
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) {
      return false;
    }
    p_ += w.size();
    return true;
  }
  bool text(std::string& out) {
    if (!take('"')) return false;
    const char* start = p_;
    while (p_ != end_ && *p_ != '"') {
      const auto c = static_cast<unsigned char>(*p_);
      // Only printable ASCII without a backslash passes, so the bytes between the quotes are the
      // value itself, with no escapes to decode and no UTF-8 to check.
      if (c < 0x20 || c > 0x7E || c == '\\') return false;
      ++p_;
    }
    if (p_ == end_) return false;
    out.assign(start, p_);
    ++p_;
    return true;
  }
  bool number(Json& out) {
    // Reads a character without an end check: value() calls this only when it has seen '-' or a
    // digit at this place.
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const std::size_t n = static_cast<std::size_t>(p_ - digits);
    // Eighteen digits stay below 2^63, so the sum below cannot overflow. A lone "-" has no digits,
    // and "01" is not valid JSON; both are refused.
    if (n == 0 || n > 18 || (n > 1 && *digits == '0')) return false;
    // Fractions and exponents are left to the library, so 1.5 or 1e3 never gets cut to its whole
    // part.
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    std::int64_t v = 0;
    for (const char* d = digits; d != p_; ++d) v = v * 10 + (*d - '0');
    if (negative) {
      out = Json(static_cast<std::int64_t>(-v));
    } else {
      out = Json(static_cast<std::uint64_t>(v));
    }
    return true;
  }
  bool value(Json& out, int depth) {
    // `depth` is the number of containers around this value. The check bounds the recursion, and
    // so the stack used.
    if (depth > kMaxArgsNesting) return false;
    space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': {
        ++p_;
        out = Json::object();
        // The empty object is settled before the loop, which demands a key each time round. That
        // is also why {"a":1,} fails: after the comma, text() finds no quote.
        if (take('}')) return true;
        do {
          std::string key;
          if (!text(key) || !take(':')) return false;
          Json item;
          if (!value(item, depth + 1)) return false;
          // A repeated key keeps its first place and its last value, as the library has it.
          out[key] = std::move(item);
        } while (take(','));
        return take('}');
      }
      case '[': {
        ++p_;
        out = Json::array();
        if (take(']')) return true;
        do {
          Json item;
          if (!value(item, depth + 1)) return false;
          out.push_back(std::move(item));
        } while (take(','));
        return take(']');
      }
      case '"': {
        std::string s;
        if (!text(s)) return false;
        out = Json(std::move(s));
        return true;
      }
      case 't':
        // `out` is set before the word is checked; this does no harm, because a false return makes
        // read() drop the whole value.
        out = Json(true);
        return word("true");
      case 'f':
        out = Json(false);
        return word("false");
      case 'n':
        out = Json(nullptr);
        return word("null");
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
        return false;
    }
  }

  const char* p_;
  const char* end_;
};

}  // namespace

// nullopt means only that this reader did not take the text, not that the JSON is invalid: "[1.5]"
// gives nullopt too. The text "null" gives an optional that holds a JSON null.
std::optional<Json> parse_plain_json(std::string_view text) { return PlainJsonReader(text).read(); }

std::string args_too_deep_text(const std::string& command) {
  return fmt::format("invalid args for command `{}`: nested deeper than {} levels",
                     support::clip_for_message(command), kMaxArgsNesting);
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", support::clip_for_message(name));
}

// Returns the error for the caller to throw, so the end of the control path shows at the call. Key
// `id` of command `save` gives "invalid args `id` for command `save`: " and then the reason.
CommandError CommandContext::invalid(const char* key, const std::string& reason) const {
  return CommandError(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

void CommandContext::missing(const char* key) const {
  throw invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

// Returns a reference into the arguments, not a copy. A null value counts as present, and each
// typed getter then refuses it by its own type check.
const Json& CommandContext::present(const char* key) const {
  // Arguments that are not an object hold no keys, so any key is reported as missing. missing()
  // throws, which is why the iterator below is never dereferenced at the end.
  if (!args_.is_object()) missing(key);
  auto it = args_.find(key);
  if (it == args_.end()) missing(key);
  return *it;
}

const Json& CommandContext::value(const char* key) const {
  const Json& v = present(key);
  // A required key sent as null is a value of the wrong type, as the JSON reader reports it.
  if (v.is_null()) throw invalid(key, "invalid type: null, expected a value");
  return v;
}

// Absent, null and non-object arguments all come back as nullopt. The opt_ getters use this as a
// test and then read through the strict getter, so a value of the wrong type still throws and is
// not taken for absent.
std::optional<Json> CommandContext::opt_value(const char* key) const {
  if (!args_.is_object()) return std::nullopt;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  return *it;
}

bool CommandContext::has(const char* key) const {
  if (!args_.is_object()) return false;
  auto it = args_.find(key);
  return it != args_.end() && !it->is_null();
}

std::string CommandContext::str(const char* key) const {
  const Json& v = present(key);
  if (!v.is_string())
    throw invalid(key, fmt::format("invalid type: {}, expected a string", describe(v)));
  return v.get<std::string>();
}

std::string CommandContext::path_text(const char* key) const {
  std::string text = str(key);
  // System calls take a path as a C string, which ends at the first NUL: "a\0b" would quietly name
  // the file "a".
  if (text.find('\0') != std::string::npos) {
    throw invalid(key, "a path cannot contain a NUL character");
  }
  return text;
}

std::optional<std::string> CommandContext::opt_path_text(const char* key) const {
  if (!opt_value(key)) return std::nullopt;
  return path_text(key);
}

// One item that is not a string refuses the whole list; an empty array gives an empty vector.
std::vector<std::string> CommandContext::str_list(const char* key) const {
  const Json& v = present(key);
  if (!v.is_array()) {
    throw invalid(key, fmt::format("invalid type: {}, expected a sequence", describe(v)));
  }
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) {
      throw invalid(key, fmt::format("invalid type: {}, expected a string", describe(item)));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::string> CommandContext::opt_str(const char* key) const {
  if (!opt_value(key)) return std::nullopt;
  return str(key);
}

std::int64_t CommandContext::i64(const char* key) const {
  const Json& v = present(key);
  // Passing true accepts a float without a fraction, so 3.0 reads as 3. ObjectArg::i64 passes
  // false and refuses it.
  if (auto n = whole_number(v, true)) return *n;
  // An integer too large for i64 ends here as well, reported as a wrong type along with its
  // digits.
  throw invalid(key, fmt::format("invalid type: {}, expected i64", describe(v)));
}

std::optional<std::int64_t> CommandContext::opt_i64(const char* key) const {
  if (!opt_value(key)) return std::nullopt;
  return i64(key);
}

// Whole numbers are accepted too; beyond 2^53 the conversion to double may round them.
double CommandContext::f64(const char* key) const {
  const Json& v = present(key);
  if (!v.is_number())
    throw invalid(key, fmt::format("invalid type: {}, expected f64", describe(v)));
  return v.get<double>();
}

std::optional<double> CommandContext::opt_f64(const char* key) const {
  if (!opt_value(key)) return std::nullopt;
  return f64(key);
}

namespace {
// Money's range refusal is a sentence of its own, the same whichever argument carried it.
support::Money read_money(double amount) {
  // The range is checked before the conversion to Money, so from_rupees() is not reached with an
  // amount outside it.
  if (!support::money_in_range(amount)) throw CommandError(support::money_range_text());
  return support::Money::from_rupees(amount);
}
}  // namespace

support::Money CommandContext::money(const char* key) const { return read_money(f64(key)); }

std::optional<support::Money> CommandContext::opt_money(const char* key) const {
  if (!opt_value(key)) return std::nullopt;
  return money(key);
}

bool CommandContext::boolean(const char* key) const {
  const Json& v = present(key);
  if (!v.is_boolean())
    throw invalid(key, fmt::format("invalid type: {}, expected a boolean", describe(v)));
  return v.get<bool>();
}

std::optional<bool> CommandContext::opt_bool(const char* key) const {
  if (!opt_value(key)) return std::nullopt;
  return boolean(key);
}

// value() refuses an absent or null argument before the struct check. The result keeps the address
// of this context and of the JSON, so it must not outlive either.
ObjectArg CommandContext::object(const char* key, const char* type_name) const {
  return ObjectArg(*this, key, value(key), type_name);
}

ObjectList CommandContext::objects(const char* key, const char* type_name,
                                   const ListForm& form) const {
  // Both ways refuse null, in different words: value() says "expected a value", while present()
  // lets it through to the ObjectList constructor, which says a sequence was expected.
  const Json& list = form.null == NullList::not_a_value ? value(key) : present(key);
  return ObjectList(*this, key, list, type_name, form);
}

// ---- ObjectArg ----

ObjectArg::ObjectArg(const CommandContext& ctx, const char* arg, const Json& value,
                     const char* type_name, TypeWords words, const TupleForm* tuple)
    : ctx_(&ctx), arg_(arg), value_(&value), words_(words), tuple_(tuple) {
  // Accepts an object, or an array when a tuple form is given. The rest of the constructor runs
  // only for other shapes, and fail() and wrong_type() leave it by throwing.
  if (value.is_object()) return;
  if (tuple && value.is_array()) {
    const std::size_t n = tuple->fields.size();
    // An exact length is what lets find() index the array without a bounds check.
    if (value.size() == n) return;
    if (tuple->length_words == TupleForm::LengthWords::struct_with_elements) {
      fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                       type_name, n));
    }
    fail(fmt::format("invalid length {}, expected {} elements in sequence", value.size(), n));
  }
  wrong_type(value, fmt::format("struct {}", type_name), nullptr);
}

ObjectArg::ObjectArg(const Json& value, const char* type_name)
    : ctx_(nullptr), arg_(nullptr), value_(&value), words_(TypeWords::bridge), tuple_(nullptr) {
  // With no tuple form an array is refused here, so find() never reaches the null `tuple_`.
  if (!value.is_object()) wrong_type(value, fmt::format("struct {}", type_name), nullptr);
}

ObjectArg ObjectArg::stored(const Json& value, const char* type_name) {
  return ObjectArg(value, type_name);
}

void ObjectArg::fail(const std::string& reason) const {
  // A stored value belongs to no command argument, so its error is the bare reason without the
  // "invalid args" beginning.
  if (!ctx_) throw CommandError(reason);
  throw ctx_->invalid(arg_, reason);
}

void ObjectArg::wrong_type(const Json& v, std::string_view expected, const char* key) const {
  fail(type_refusal(words_, v, expected, key));
}

// Returns nullptr only when the key is absent; a null value gives a pointer to that null, and
// callers that treat the two alike test both.
const Json* ObjectArg::find(const char* key) const {
  if (value_->is_array()) {
    // A tuple: the field's place in the tuple form (its length was checked).
    for (std::size_t i = 0; i < tuple_->fields.size(); ++i) {
      // The view makes this compare the characters and not the two pointers. With fields {"id",
      // "name"}, the key "name" gives element 1.
      if (std::string_view(tuple_->fields[i]) == key) return &(*value_)[i];
    }
    return nullptr;
  }
  auto it = value_->find(key);
  return it == value_->end() ? nullptr : &*it;
}

const Json& ObjectArg::field(const char* key) const {
  const Json* v = find(key);
  if (!v) fail(fmt::format("missing field `{}`", key));
  return *v;
}

// Checks presence only, in the order of `keys`, so the first missing one is reported before the
// type of any is looked at. A null counts as present.
void ObjectArg::require(std::span<const char* const> keys) const {
  for (const char* key : keys) field(key);
}

std::string ObjectArg::str(const char* key) const {
  const Json& v = field(key);
  if (!v.is_string()) wrong_type(v, "a string", key);
  return v.get<std::string>();
}

std::optional<std::string> ObjectArg::opt_str(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return str(key);
}

bool ObjectArg::boolean(const char* key) const {
  const Json& v = field(key);
  if (!v.is_boolean()) wrong_type(v, "a boolean", key);
  return v.get<bool>();
}

std::optional<bool> ObjectArg::opt_bool(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return boolean(key);
}

std::int64_t ObjectArg::i64(const char* key) const {
  const Json& v = field(key);
  if (auto n = whole_number(v, false)) return *n;
  // No return is needed after this, since wrong_type() ends in a throw.
  wrong_type(v, "i64", key);
}

std::optional<std::int64_t> ObjectArg::opt_i64(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return i64(key);
}

double ObjectArg::f64(const char* key) const {
  const Json& v = field(key);
  if (!v.is_number()) wrong_type(v, "f64", key);
  return v.get<double>();
}

std::optional<double> ObjectArg::opt_f64(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return f64(key);
}

support::Money ObjectArg::money(const char* key) const { return read_money(f64(key)); }

std::optional<support::Money> ObjectArg::opt_money(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return money(key);
}

ObjectList ObjectArg::objects(const char* key, const char* type_name) const {
  // A missing field fails first, by name. A null one passes field() and is refused by the list's
  // constructor as not being a sequence.
  return ObjectList(*ctx_, arg_, field(key), type_name, {.null = NullList::not_a_sequence});
}

// ---- ObjectList ----

ObjectList::ObjectList(const CommandContext& ctx, const char* arg, const Json& list,
                       const char* type_name, const ListForm& form)
    : ctx_(ctx), arg_(arg), list_(&list), type_name_(type_name), form_(form) {
  if (!list.is_array()) {
    throw ctx.invalid(arg, type_refusal(form.words, list, "a sequence", nullptr));
  }
  if (form.check == ElementCheck::all_first) {
    // Builds each element and drops it, just for the constructor's check: a wrong last element is
    // then refused before the caller has acted on the first. Otherwise it is found only when the
    // caller gets to it.
    for (std::size_t i = 0; i < size(); ++i) (*this)[i];
  }
}

ObjectArg ObjectList::operator[](std::size_t i) const {
  // `i` must be below size(), as the library does not check the index. The ObjectArg is built and
  // checked anew on each call, and its error names the list's argument, not the element's place.
  return ObjectArg(ctx_, arg_, (*list_)[i], type_name_, form_.words, form_.tuple);
}

// ---- Clean-ups ----

std::string trimmed(std::string_view text) { return support::trim_unicode_white_space(text); }

// Strips six ASCII characters only; a no-break space at either end stays, unlike with trimmed().
std::string trimmed_ascii(std::string_view text) { return trim_ascii(text); }

std::optional<std::string> trimmed_ascii_or_null(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = trim_ascii(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

// Does not trim: "" becomes nullopt, but a single space is kept.
std::optional<std::string> empty_or_null(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// Hands the text back unchanged when it passes, so the check can wrap a getter in one expression,
// as acting_user() does.
std::string within_limit(std::string text, support::TextKind kind, std::string_view what) {
  if (auto problem = support::typed_text_problem(what, text, kind)) throw CommandError(*problem);
  return text;
}

std::optional<std::string> within_limit(std::optional<std::string> text, support::TextKind kind,
                                        std::string_view what) {
  // An absent text skips the check and stays absent.
  if (text) *text = within_limit(std::move(*text), kind, what);
  return text;
}

std::optional<std::string> acting_user(const CommandContext& ctx, const char* key) {
  return within_limit(ctx.opt_str(key), support::TextKind::name, "User id");
}

std::optional<std::string> like_pattern(const std::optional<std::string>& search) {
  // "abc" gives "%abc%". When nothing is left to search for there is no pattern at all, rather
  // than "%%", which LIKE matches against any text that is not null.
  auto t = trimmed_or_null(search);
  if (!t) return std::nullopt;
  return "%" + *t + "%";
}

// Reads both keys only for the type check and drops the values: absent or null passes, while a
// number throws.
void accept_identity_args(const CommandContext& ctx) {
  (void)ctx.opt_str("organizationId");
  (void)ctx.opt_str("facilityId");
}

// The same check for callers that send the two keys inside the input struct, with errors in that
// struct's wording.
void accept_identity_args(const ObjectArg& input) {
  (void)input.opt_str("organizationId");
  (void)input.opt_str("facilityId");
}

}  // namespace kalvix::app
