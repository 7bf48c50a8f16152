// Helpers shared by the records' JSON mappings: optional means absent-or-null in, null out.
//
// A record's one mapping is `template <class W> void visit_fields(W& w, const R& r)` next to the
// record: it names each key in answer order and hands its value to `w.field(key, value)`. From
// it every record gets two forms:
// - `to_json(r)`, a JSON tree (app::Json), for single-record answers and tests;
// - `write_json(out, r)`, the same object written straight to text (support::JsonText), for long
//   lists, where building a tree per row costs more than reading the row.
// A value is a string, a number, a bool, an optional of one (null when empty), another record
// with a mapping, or a vector of any of these (an array).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json_text.h"

namespace kalvix::records {

using Json = nlohmann::ordered_json;

template <class T>
Json nullable(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Writes an object whose keys are distinct and known, in order. ordered_json's operator[]
// searches the keys written so far before each insert, which made lists of hundreds of records
// several times slower to build than to read from the database.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::size_t fields) : out_(Json::value_t::object) {
    out_.get_ref<Json::object_t&>().reserve(fields);
  }
  template <class V>
  ObjectWriter& add(const char* key, V&& value) {
    out_.get_ref<Json::object_t&>().emplace_back(key, Json(std::forward<V>(value)));
    return *this;
  }
  template <class T>
  ObjectWriter& add_nullable(const char* key, const std::optional<T>& value) {
    return add(key, nullable(value));
  }
  Json done() { return std::move(out_); }

 private:
  Json out_;
};

namespace mapping {

// Counts the fields of a mapping, so that the tree form reserves its object once.
struct FieldCounter {
  std::size_t count = 0;
  template <class V>
  void field(const char*, const V&) {
    ++count;
  }
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

}  // namespace mapping

// A record with a field mapping (found next to the record by argument-dependent lookup).
template <class R>
concept Mapped = requires(mapping::FieldCounter& w, const R& r) {
  visit_fields(w, r);
};

template <Mapped R>
Json to_json(const R& r);
template <Mapped R>
void write_json(support::JsonText& out, const R& r);

namespace mapping {

template <class T>
Json tree_value(const T& v) {
  if constexpr (is_optional<T>::value) {
    return v ? tree_value(*v) : Json(nullptr);
  } else if constexpr (is_vector<T>::value) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(v.size());
    for (const auto& e : v) out.push_back(tree_value(e));
    return out;
  } else if constexpr (Mapped<T>) {
    return to_json(v);
  } else {
    return Json(v);
  }
}

template <class T>
void text_value(support::JsonText& out, const T& v) {
  if constexpr (is_optional<T>::value) {
    if (v) {
      text_value(out, *v);
    } else {
      out.null();
    }
  } else if constexpr (is_vector<T>::value) {
    out.begin_array();
    for (const auto& e : v) text_value(out, e);
    out.end_array();
  } else if constexpr (Mapped<T>) {
    write_json(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    out.integer(v);
  } else if constexpr (std::is_integral_v<T>) {
    out.unsigned_integer(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    out.number(static_cast<double>(v));
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "not a JSON value");
    out.string(std::string_view(v));
  }
}

// The tree form: an object of exactly the mapping's fields.
class TreeWriter {
 public:
  explicit TreeWriter(std::size_t fields) : out_(fields) {}
  template <class V>
  void field(const char* key, const V& value) {
    out_.add(key, tree_value(value));
  }
  Json done() { return out_.done(); }

 private:
  ObjectWriter out_;
};

// The text form: the same fields, written as they come.
class TextWriter {
 public:
  explicit TextWriter(support::JsonText& out) : out_(out) {}
  template <class V>
  void field(const char* key, const V& value) {
    out_.key(key);
    text_value(out_, value);
  }

 private:
  support::JsonText& out_;
};

}  // namespace mapping

template <Mapped R>
Json to_json(const R& r) {
  mapping::FieldCounter counter;
  visit_fields(counter, r);
  mapping::TreeWriter w(counter.count);
  visit_fields(w, r);
  return w.done();
}

template <Mapped R>
void write_json(support::JsonText& out, const R& r) {
  out.begin_object();
  mapping::TextWriter w(out);
  visit_fields(w, r);
  out.end_object();
}

// A JSON array of records, as text.
template <class Range>
void write_json_array(support::JsonText& out, const Range& rows) {
  out.begin_array();
  for (const auto& r : rows) write_json(out, r);
  out.end_array();
}

}  // namespace kalvix::records
