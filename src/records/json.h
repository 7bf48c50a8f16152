// Helpers shared by the records' JSON mappings: optional means absent-or-null in, null out.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace kalvix::records {

using Json = nlohmann::ordered_json;

template <class T>
Json nullable(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace kalvix::records
