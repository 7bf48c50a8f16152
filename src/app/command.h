// The command convention: one JSON object of camelCase arguments in, one JSON value or one
// error text out; and the one toolkit every handler reads its arguments with.
//
// The toolkit lives here, beside the context the registry hands each handler, because that is
// where the next engineer lands first: a handler's first line is `ctx.str("...")`, and the texts
// of a refused argument are the bridge's own, so the readers and their words belong together.
//
// - `CommandContext`: the arguments at the top level (`str`, `i64`, `f64`, `money`, `boolean`,
//   their `opt_` forms, `str_list`, `path_text`), an object argument (`object`) and a list of
//   objects (`objects`).
// - `ObjectArg`: the fields of one object inside an argument (a command's `input`, a bill's
//   line), with the same readers; `ObjectList`: a list of such objects.
// - The clean-ups of what was read: `trimmed`, `trimmed_or_null`, `within_limit`, `acting_user`,
//   `like_pattern`, `accept_identity_args` (and, for the few readers that have always differed, the
//   variants named below).
//
// Every refusal is "invalid args `<key>` for command `<command>`: <reason>", the reason worded
// as the JSON reader words it ("missing field `x`", "invalid type: integer `5`, expected a
// string"). Where today's commands differ, each keeps its own behaviour through a named variant:
// - whole numbers: an argument at the top level also takes a float without a fraction (3.0);
//   a field of an object takes only an integer. Both refuse what does not fit an i64.
// - a list sent as null: "expected a value" (`NullList::not_a_value`, as `value`) or "expected a
//   sequence" (`NullList::not_a_sequence`, as any other value that is not a list);
// - when a list's elements are checked to be objects: as each is read, or all before the first
//   field (`ElementCheck`);
// - the words of a type refusal: the bridge's, or the older words of the bill lines and draft
//   lines (`TypeWords`);
// - a list whose elements may also come as arrays of their fields' values (`TupleForm`);
// - white space: Unicode white space (`trimmed`), or only the ASCII kind (`trimmed_ascii`) in
//   the Form 25C filters, the billing suggestions and the export keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "support/money.h"
#include "support/text_limits.h"
#include "support/unicode.h"

namespace kalvix::app {

using Json = nlohmann::ordered_json;

// A refusal whose text the user sees unchanged.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class App;
class ObjectArg;
class ObjectList;

// How the bridge names a JSON value in its type errors ("string \"x\"", "integer `3`", ...).
std::string describe_json_value(const Json& v);

// Arguments nest objects and arrays a few levels at most; far deeper ones (a page or process
// sending 100,000 levels) would exhaust the stack of code that walks them recursively, so they
// are refused before they are parsed.
inline constexpr int kMaxArgsNesting = 64;
// The largest command a page may send, arguments and all (a file's contents sent to an import
// among them): the HTTP bridge's body limit, 64 MiB. A file larger than this is refused where the
// page would read it, before it is read.
inline constexpr std::size_t kLargestCommandBody = std::size_t{64} << 20;
// Whether a JSON text opens more than `limit` objects or arrays inside each other (a quick scan
// of the text; strings are skipped).
bool json_nesting_exceeds(std::string_view text, int limit = kMaxArgsNesting);
// The refusal text for such arguments.
std::string args_too_deep_text(const std::string& command);
// The arguments read without the JSON library when they hold only plain values (texts of
// printable ASCII without escapes, whole numbers of up to 18 digits, true, false, null, in
// objects and arrays), as the library reads them; nothing otherwise, and the library then reads
// them. The library takes a tenth of a millisecond for a list of 250 ids, as long as the query
// that list is for.
std::optional<Json> parse_plain_json(std::string_view text);
// "Command {} not found", with the name cut short when it is huge.
std::string command_not_found_text(std::string_view name);

// ---- Variants where readers have always differed ------------------------------------------

// How a list argument sent as null is refused.
enum class NullList {
  not_a_value,     // "invalid type: null, expected a value", as a required value sent as null
  not_a_sequence,  // "invalid type: null, expected a sequence", as any value that is not a list
};

// When the elements of a list are checked to be objects.
enum class ElementCheck {
  as_read,    // each when it is read, as the JSON reader goes
  all_first,  // every element before the first field of any is read
};

// The words of a type refusal.
enum class TypeWords {
  // The JSON reader's: "invalid type: integer `5`, expected a string".
  bridge,
  // The invoice lines': the field is named and a number is shown only as "value": "invalid
  // type: value, expected a string for field `description`".
  field_named,
  // The billing-draft lines': the field is named and the value is not shown: "invalid type:
  // expected f64 for field `quantity`".
  field_named_value_unshown,
};

// Elements that may also come as an array of their fields' values, in this order.
struct TupleForm {
  std::span<const char* const> fields;
  // How an array of another length is refused.
  enum class LengthWords {
    elements_in_sequence,  // "invalid length 2, expected 3 elements in sequence"
    struct_with_elements,  // "invalid length 2, expected struct PatientImportRow with 8 elements"
  } length_words = LengthWords::elements_in_sequence;
};

// How a list of objects is read; the defaults are the bridge's.
struct ListForm {
  NullList null = NullList::not_a_value;
  ElementCheck check = ElementCheck::as_read;
  TypeWords words = TypeWords::bridge;
  const TupleForm* tuple = nullptr;
};

// ---- The arguments at the top level -------------------------------------------------------

// What a handler receives: the host-injected values and the page's arguments.
class CommandContext {
 public:
  CommandContext(App& app, std::string command, const Json& args, db::PoolPtr pool)
      : app_(app), command_(std::move(command)), args_(args), pool_(std::move(pool)) {}

  App& app() const { return app_; }
  const std::string& command() const { return command_; }
  const Json& args() const { return args_; }
  // The shared database pool; only set for commands registered as needing it.
  db::Pool& pool() const { return *pool_; }
  const db::PoolPtr& pool_ptr() const { return pool_; }
  const std::string& window() const { return window_; }

  // A key that is absent or null is "not given" for the `opt_` readers and a missing required
  // key for the others ("command x missing required key y"; null: "invalid type: null, ...").
  std::string str(const char* key) const;
  std::optional<std::string> opt_str(const char* key) const;
  // A whole number: an integer, or a float without a fraction (3.0); one beyond the range of
  // i64 is refused.
  std::int64_t i64(const char* key) const;
  std::optional<std::int64_t> opt_i64(const char* key) const;
  double f64(const char* key) const;
  std::optional<double> opt_f64(const char* key) const;
  // An amount of money: a number read as f64 is, turned once into whole millionths of a rupee
  // (support/money.h), the one form a handler, its input and the store carry. An amount money
  // cannot reckon (beyond a trillion rupees either way) is refused with money's own sentence.
  support::Money money(const char* key) const;
  std::optional<support::Money> opt_money(const char* key) const;
  bool boolean(const char* key) const;
  std::optional<bool> opt_bool(const char* key) const;
  // A file path given as text. A NUL character would silently cut the path short where the
  // operating system reads it, so a text holding one is refused with the invalid-args text.
  std::string path_text(const char* key) const;
  std::optional<std::string> opt_path_text(const char* key) const;
  std::vector<std::string> str_list(const char* key) const;  // an array of texts, required
  // An object argument (a command's `input`): refused unless an object ("expected struct
  // <type_name>"); its fields are read with the same words.
  ObjectArg object(const char* key, const char* type_name) const;
  // A list of objects (the lines of a document), each read as an ObjectArg.
  ObjectList objects(const char* key, const char* type_name, const ListForm& form = {}) const;

  // The raw value, for the rare handler that reads a shape of its own.
  const Json& value(const char* key) const;  // any JSON, required (null refused)
  std::optional<Json> opt_value(const char* key) const;
  // Whether the key is sent with a value other than null, without copying the value.
  bool has(const char* key) const;
  // The key's value as sent (null included); a missing key fails.
  const Json& present(const char* key) const;

  [[noreturn]] void missing(const char* key) const;
  CommandError invalid(const char* key, const std::string& reason) const;

 private:
  App& app_;
  std::string command_;
  const Json& args_;
  db::PoolPtr pool_;
  std::string window_ = "main";
};

// ---- Objects and lists inside an argument -------------------------------------------------

// Fields of an object inside an argument, read with the JSON reader's texts: "missing field
// `x`", "invalid type: integer `5`, expected a string". Every failure is the invalid-args error
// of the argument that holds the object. Unknown fields are ignored.
class ObjectArg {
 public:
  // Refuses a value that is not an object ("expected struct <type_name>"), or, with a tuple
  // form, an array of another length.
  ObjectArg(const CommandContext& ctx, const char* arg, const Json& value, const char* type_name,
            TypeWords words = TypeWords::bridge, const TupleForm* tuple = nullptr);
  // An object kept by the program (a parked draft) read back with the same rules: a failure is
  // its reason alone, as a CommandError.
  static ObjectArg stored(const Json& value, const char* type_name);

  std::string str(const char* key) const;
  std::optional<std::string> opt_str(const char* key) const;
  bool boolean(const char* key) const;
  std::optional<bool> opt_bool(const char* key) const;
  // An integer (a float is refused, even 3.0); one beyond the range of i64 is refused.
  std::int64_t i64(const char* key) const;
  std::optional<std::int64_t> opt_i64(const char* key) const;
  double f64(const char* key) const;
  std::optional<double> opt_f64(const char* key) const;
  // An amount of money, as CommandContext::money.
  support::Money money(const char* key) const;
  std::optional<support::Money> opt_money(const char* key) const;
  // The field's value as sent, or nullptr when absent: for a field an import reads leniently
  // (a spreadsheet cell), judging its value itself instead of refusing the whole argument.
  const Json* opt_raw(const char* key) const { return find(key); }
  // A field holding a list of objects (the invoices of an import); null or any other value
  // that is not a list is "expected a sequence". Not for a stored object.
  ObjectList objects(const char* key, const char* type_name) const;
  // Refuses the first of `keys` that is missing, before any field's type is looked at.
  void require(std::span<const char* const> keys) const;

 private:
  ObjectArg(const Json& value, const char* type_name);
  [[noreturn]] void fail(const std::string& reason) const;
  [[noreturn]] void wrong_type(const Json& v, std::string_view expected, const char* key) const;
  const Json* find(const char* key) const;
  const Json& field(const char* key) const;  // a missing field fails

  const CommandContext* ctx_;  // none for a stored object
  const char* arg_;
  const Json* value_;
  TypeWords words_;
  const TupleForm* tuple_;
};

// A list of objects inside an argument. Elements are read as ObjectArg, by index or in a range
// for loop.
class ObjectList {
 public:
  std::size_t size() const { return list_->size(); }
  bool empty() const { return list_->empty(); }
  ObjectArg operator[](std::size_t i) const;

  class iterator {
   public:
    ObjectArg operator*() const { return (*list_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return i_ != o.i_; }

   private:
    friend class ObjectList;
    iterator(const ObjectList* list, std::size_t i) : list_(list), i_(i) {}
    const ObjectList* list_;
    std::size_t i_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  friend class CommandContext;
  friend class ObjectArg;
  ObjectList(const CommandContext& ctx, const char* arg, const Json& list, const char* type_name,
             const ListForm& form);
  const CommandContext& ctx_;
  const char* arg_;
  const Json* list_;
  const char* type_name_;
  ListForm form_;
};

// ---- Clean-ups of what was read -----------------------------------------------------------

// Leading and trailing Unicode white space removed.
std::string trimmed(std::string_view text);
// Trimmed; absent, or nothing left, becomes none (an optional free text stored as NULL). One
// rule for the handlers and the data functions that read texts themselves.
using support::trimmed_or_null;
// Only the ASCII white space (space, tab, CR, LF, FF, VT) removed, as the Form 25C filters,
// the billing item suggestions and the export keys have always read their text.
std::string trimmed_ascii(std::string_view text);
std::optional<std::string> trimmed_ascii_or_null(const std::optional<std::string>& text);
// A typed text held to the length and the characters its kind allows (support/text_limits.h);
// a longer one is refused with "{what} is longer than N characters", one holding a control
// character (a line break too, in a name) with "{what} contains ...". Check the text as it will
// be stored.
std::string within_limit(std::string text, support::TextKind kind, std::string_view what);
std::optional<std::string> within_limit(std::optional<std::string> text, support::TextKind kind,
                                        std::string_view what);
// The acting user's id a write is sent with (`createdBy`, `userId`, ...): stored as sent, held
// to a name's rule like every stored text ("User id is longer than ...").
std::optional<std::string> acting_user(const CommandContext& ctx, const char* key);
// None for an empty text; no trimming (white space is a value there).
std::optional<std::string> empty_or_null(std::optional<std::string> text);
// A search as a substring LIKE pattern ("%" + trimmed + "%"), none when blank; its own "%" and
// "_" keep their wildcard meaning.
std::optional<std::string> like_pattern(const std::optional<std::string>& search);

// The screens send the fixed organisation and facility with most commands; they are accepted
// (a value of the wrong type is still refused, as for any declared key) and not used.
void accept_identity_args(const CommandContext& ctx);
void accept_identity_args(const ObjectArg& input);

}  // namespace kalvix::app
