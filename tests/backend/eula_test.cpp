// The licence acceptance record file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;

namespace {

// Reads in binary so that line endings are compared as stored. A file that cannot be opened gives
// an empty string rather than an error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Eula, RecordAndRead) {
  TestApp app;
  ::testing::internal::CaptureStderr();
  // Having no record yet is the normal first start, so the answer is null and nothing is printed.
  // The damaged records in the next test print a reason.
  EXPECT_TRUE(app.invoke("get_eula_acceptance").is_null());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(app.invoke_error("record_eula_acceptance", {{"eulaVersion", "   "}}),
            "A EULA version is required to record acceptance.");
  auto first = app.invoke("record_eula_acceptance", {{"eulaVersion", "0.9"}});
  // The second acceptance replaces the first, as the file checked below begins with version 1.0.
  auto rec = app.invoke("record_eula_acceptance", {{"eulaVersion", "1.0"}});
  std::vector<std::string> keys;
  for (auto& [k, v] : rec.items()) keys.push_back(k);
  // Comparing the keys as a list fixes their order as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"eulaVersion", "acceptedAt", "appVersion",
                                            "installationId", "accepted"}));
  EXPECT_EQ(rec["appVersion"], "1.7.3");
  EXPECT_EQ(rec["accepted"], true);
  auto path = app.data_dir() / "eula_acceptance.json";
  std::string text = read_file(path);
  // rfind with position 0 looks only at the start of the text, so this is a "starts with" test. It
  // fixes the two-space indent and the first key.
  EXPECT_EQ(text.rfind("{\n  \"eulaVersion\": \"1.0\",", 0), 0u) << text;
  EXPECT_NE(text.back(), '\n');
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "eula_acceptance.json.tmp"));
  EXPECT_EQ(app.invoke("get_eula_acceptance"), rec);
}

TEST(Eula, DamagedRecordsReadAsNone) {
  TestApp app;
  auto path = app.data_dir() / "eula_acceptance.json";
  // The test writes the record itself, and ofstream does not create missing folders.
  std::filesystem::create_directories(app.data_dir());
  struct Case {
    const char* content;
    const char* stderr_part;  // nullptr: reads fine
  };
  // The last case is accepted although its keys are in another order, one is unknown and
  // installationId is absent, which then reads as null. The case before it holds a complete
  // object, but the text after it makes the record malformed.
  const Case cases[] = {
      {"{}", "missing field `eulaVersion`"},
      {"not json", "EULA: acceptance record is malformed, re-prompting: "},
      {R"({"eulaVersion":"1.0","acceptedAt":"x","appVersion":"1.7.3","accepted":"yes"})",
       "`accepted`"},
      {R"({"eulaVersion":"1.0","acceptedAt":"x","appVersion":"1.7.3","accepted":true} x)",
       "malformed"},
      {R"({"accepted":false,"appVersion":"1.7.3","acceptedAt":"x","eulaVersion":"1.0","more":1})",
       nullptr},
  };
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the command reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    ::testing::internal::CaptureStderr();
    auto v = app.invoke("get_eula_acceptance");
    std::string err = ::testing::internal::GetCapturedStderr();
    if (c.stderr_part) {
      EXPECT_TRUE(v.is_null()) << c.content;
      EXPECT_NE(err.find(c.stderr_part), std::string::npos) << err;
    } else {
      // A stored false is handed back as it is. Only a record that cannot be parsed turns into
      // null.
      EXPECT_EQ(v["accepted"], false);
      EXPECT_TRUE(v["installationId"].is_null());
    }
  }
}

TEST(Eula, BlankVersionsAndUnreadableRecords) {
  TestApp app;
  auto first = app.invoke("record_eula_acceptance", {{"eulaVersion", " 2.0 "}});
  EXPECT_EQ(first["eulaVersion"], " 2.0 ");  // kept exactly as sent
  auto path = app.data_dir() / "eula_acceptance.json";
  std::string before = read_file(path);
  // Blank includes Unicode spaces, such as the no-break space and the ideographic space. The test
  // for blank does not alter what is stored, as " 2.0 " above kept its spaces.
  for (const char* blank : {"", " \t\n", "\u00a0\u3000", "\u2003"}) {
    EXPECT_EQ(app.invoke_error("record_eula_acceptance", {{"eulaVersion", blank}}),
              "A EULA version is required to record acceptance.");
  }
  EXPECT_EQ(read_file(path), before);

  // A record that exists but cannot be read is reported as unreadable, not as malformed.
  std::filesystem::remove(path);
  // A folder under the record's name exists but cannot be read as a file, whatever rights the test
  // runs with.
  std::filesystem::create_directory(path);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(app.invoke("get_eula_acceptance").is_null());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("EULA: acceptance record unreadable: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

  // A file of gigabytes at the name (sparse: it takes no room) is not read at all: it reads as no
  // acceptance at once, with one line that says why, and is left as it is.
  std::filesystem::remove(path);
  {
    std::ofstream(path) << before;
    // The file still begins with a valid record, so its size alone must be the reason for refusing
    // it. The shift is done in 64 bits because 2 << 30 is 2147483648, one more than a 32-bit int
    // holds.
    std::filesystem::resize_file(path, std::uint64_t{2} << 30);
  }
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(app.invoke("get_eula_acceptance").is_null());
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "EULA: acceptance record unreadable: it is 2.0 GB, more than an acceptance record "
            "ever holds (64.0 KB)\n");
  EXPECT_EQ(std::filesystem::file_size(path), std::uint64_t{2} << 30);
}

}  // namespace
