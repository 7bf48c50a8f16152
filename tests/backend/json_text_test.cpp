// Answers written straight to JSON text read back as the same values a JSON tree would hold.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

#include "support/json_text.h"

namespace {

using Json = nlohmann::ordered_json;
using kalvix::support::JsonText;

TEST(JsonText, WritesWhatTheTreeWouldDump) {
  JsonText out;
  out.begin_array();
  out.begin_object()
      .field("text", std::string_view("quote \" slash \\ tab \t line\n bell \x07"))
      .field("tamil", std::string_view("\xe0\xae\xa4\xe0\xae\xae\xe0\xae\xbf\xe0\xae\xb4\xe0\xaf\x8d"))
      .field("absent", std::optional<std::string_view>())
      .field("whole", 12.0)
      .field("fraction", 0.1 + 0.2)
      .field("negativeZero", -0.0)
      .field("big", 123456789012.5)
      .field("count", std::int64_t{-42})
      .field("flag", true)
      .end_object();
  out.begin_array().end_array();
  out.number(std::numeric_limits<double>::infinity());
  out.end_array();
  const std::string text = out.take();
  Json parsed = Json::parse(text);
  Json expected = Json::array(
      {{{"text", "quote \" slash \\ tab \t line\n bell \x07"},
        {"tamil", "\xe0\xae\xa4\xe0\xae\xae\xe0\xae\xbf\xe0\xae\xb4\xe0\xaf\x8d"},
        {"absent", nullptr},
        {"whole", 12.0},
        {"fraction", 0.1 + 0.2},
        {"negativeZero", -0.0},
        {"big", 123456789012.5},
        {"count", -42},
        {"flag", true}},
       Json::array(),
       nullptr});
  EXPECT_EQ(parsed, expected);
  EXPECT_EQ(text, expected.dump());
}

TEST(JsonText, ReplacesIllFormedUtf8) {
  JsonText out;
  out.string(std::string_view("ab\xff" "c"));
  EXPECT_EQ(Json::parse(out.take()), "ab\xef\xbf\xbd" "c");
}

}  // namespace
