// The answer writer: the same JSON as the library's own, faster, and whole even when a text
// holds stray bytes.
#include "app/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kalvix::app::Json;
using kalvix::app::to_json_text;

namespace {

TEST(JsonText, ReadsBackAsTheSameValue) {
  Json record = Json::object();
  record["id"] = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  record["name"] = "Ravi \"Kumar\" \\ Śarmā 日本 😀";
  record["lines"] = "one\ntwo\tthree\r\b\f\x01\x1f\x7f";
  record["age"] = 42;
  record["big"] = std::numeric_limits<std::int64_t>::min();
  record["unsigned"] = std::numeric_limits<std::uint64_t>::max();
  record["zero"] = 0.0;
  record["whole"] = 12.0;
  record["third"] = 1.0 / 3.0;
  record["tiny"] = 1e-300;
  record["huge"] = 1.5e300;
  record["negative"] = -0.005;
  record["flag"] = true;
  record["none"] = nullptr;
  record["empty"] = Json::object();
  record["list"] = Json::array({1, "two", Json::array(), Json::object({{"k", false}})});
  std::string text = to_json_text(record);
  Json back = Json::parse(text);
  EXPECT_EQ(back, record) << text;
  // Keys keep their stored order, as the screens expect.
  EXPECT_EQ(text.substr(0, 7), "{\"id\":\"");
  // Everything but floating-point numbers is written exactly as the library writes it.
  Json no_floats = record;
  for (auto key : {"zero", "whole", "third", "tiny", "huge", "negative"}) no_floats.erase(key);
  EXPECT_EQ(to_json_text(no_floats), no_floats.dump());
  // A whole double still reads as a floating-point number.
  EXPECT_EQ(to_json_text(Json(12.0)), "12.0");
  EXPECT_EQ(to_json_text(Json(-0.5)), "-0.5");
}

// A register of tens of megabytes grows its room in another way past a size: nothing written
// before the change is lost or moved.
TEST(JsonText, AnAnswerOfTensOfMegabytesIsWholeAcrossItsGrowth) {
  Json rows = Json::array();
  for (int i = 0; i < 150000; ++i) {
    rows.push_back(Json::object({{"n", i},
                                 {"name", "Patient " + std::to_string(i) + std::string(80, 'x')},
                                 {"ward", i % 7 == 0 ? "ICU \"B\"" : "General"}}));
  }
  std::string text = to_json_text(rows);
  ASSERT_GT(text.size(), 16u << 20);
  EXPECT_EQ(text, rows.dump());
}

// Texts are scanned many bytes at a time: an escape is found wherever it falls, and texts full
// of quotes (JSON carried as a string) come out exactly as the library writes them.
TEST(JsonText, EscapesAreFoundAtEveryPosition) {
  for (char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = special;
        text.back() = text.back() == 'a' ? '\x7f' : text.back();
        ASSERT_EQ(to_json_text(Json(text)), Json(text).dump()) << length << " " << at;
      }
    }
  }
  std::string payload =
      R"({"billNumber":"PRM/2026/12/0001","patientName":"Asha \"A\" K","netAmount":250.0})";
  EXPECT_EQ(to_json_text(Json(payload)), Json(payload).dump());
  // Long texts dense with escapes of every size, control characters included.
  const std::string pieces[] = {"a",       "bcdefghijklmnopqrstuvwxyz", "\"", "\\", "\n", "\x01",
                                "\xC3\xA9"};
  std::uint32_t seed = 7;
  for (int round = 0; round < 20; ++round) {
    std::string text;
    while (text.size() < 3000) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    ASSERT_EQ(to_json_text(Json(text)), Json(text).dump()) << round;
  }
  // A text of megabytes (a register's CSV) is escaped a stretch at a time: escapes of every
  // size on each side of where one stretch ends and the next begins.
  constexpr std::size_t kMiB = 1 << 20;
  std::string big(3 * kMiB + 21, 'a');
  for (std::size_t edge : {kMiB, 2 * kMiB, 3 * kMiB}) {
    big[edge - 17] = '"';
    big[edge - 2] = '\x01';
    big[edge - 1] = '\n';
    big[edge] = '\x1f';
    big[edge + 1] = '"';
    big[edge + 15] = '\\';
  }
  big.back() = '\x02';
  EXPECT_EQ(to_json_text(Json(big)), Json(big).dump());
}

TEST(JsonText, StrayBytesBecomeReplacementCharacters) {
  std::string bad = std::string("caf") + "\xE9" + " \xC3\xA9 \xED\xA0\x80 \xF0\x9F\x98";
  std::string text = to_json_text(Json(bad));
  Json back = Json::parse(text);  // valid JSON, so the answer still goes out
  std::string s = back.get<std::string>();
  EXPECT_NE(s.find("caf\xEF\xBF\xBD"), std::string::npos);
  EXPECT_NE(s.find(" \xC3\xA9 "), std::string::npos);    // a valid character is kept
  EXPECT_EQ(s.find("\xED\xA0\x80"), std::string::npos);  // a surrogate is not text
}

TEST(JsonText, NonFiniteNumbersAreNull) {
  EXPECT_EQ(to_json_text(Json(std::nan(""))), "null");
  EXPECT_EQ(to_json_text(Json(std::numeric_limits<double>::infinity())), "null");
}

}  // namespace
