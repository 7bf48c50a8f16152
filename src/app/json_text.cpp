/*
 * Turns a JSON value into compact text by walking it depth first and feeding each node to a
 * support::JsonText writer, whose starting size is guessed from the same thread's previous answer.
 */
#include "app/json_text.h"

#include <algorithm>

#include "support/json_text.h"

namespace kalvix::app {

namespace {

void write(support::JsonText& out, const Json& value) {
  switch (value.type()) {
    // Discarded and binary values have no JSON form, so they become null.
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:  // never produced by a handler
      out.null();
      return;
    case Json::value_t::boolean:
      out.boolean(value.get_ref<const Json::boolean_t&>());
      return;
    case Json::value_t::number_integer:
      out.integer(value.get_ref<const Json::number_integer_t&>());
      return;
    // Kept apart from the signed case because values above 9223372036854775807 do not fit a signed
    // 64-bit integer.
    case Json::value_t::number_unsigned:
      out.unsigned_integer(value.get_ref<const Json::number_unsigned_t&>());
      return;
    case Json::value_t::number_float:
      out.number(value.get_ref<const Json::number_float_t&>());
      return;
    case Json::value_t::string:
      out.string(value.get_ref<const Json::string_t&>());
      return;
    case Json::value_t::array:
      out.begin_array();
      for (const Json& item : value.get_ref<const Json::array_t&>()) write(out, item);
      out.end_array();
      return;
    case Json::value_t::object:
      out.begin_object();
      for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
        out.key(key);
        write(out, item);
      }
      out.end_object();
      return;
  }
}

}  // namespace

std::string to_json_text(const Json& value) {
  // The previous answer's size is a good guess for the next: lists are answered again and again.
  thread_local std::size_t last = 256;
  support::JsonText out(last);
  write(out, value);
  std::string text = out.take();
  // An eighth is added as headroom: 8000 bytes make the next guess 9000, while 100 give 112,
  // raised to the floor of 256.
  last = std::max<std::size_t>(256, text.size() + text.size() / 8);
  return text;
}

}  // namespace kalvix::app
