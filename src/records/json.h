// Helpers shared by the records' JSON mappings: optional means absent-or-null in, null out.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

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

}  // namespace kalvix::records
