// The command bridge: lookup, argument reading and the injected state, with their exact texts.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "platform/host_ops.h"
#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;

namespace {

struct BridgeCase {
  const char* command;
  const char* args;
  const char* error;  // nullptr: succeeds
};

TEST(Registry, BridgeTexts) {
  TestApp app;
  const BridgeCase cases[] = {
      {"no_such_command", "{}", "Command no_such_command not found"},
      {"Get_enabled_modules", "{}", "Command Get_enabled_modules not found"},
      {"get_enabled_modules ", "{}", "Command get_enabled_modules  not found"},
      {"get_enabled_modules", "{}", nullptr},
      {"login", "{}",
       "invalid args `username` for command `login`: command login missing required key "
       "username"},
      {"login", R"({"user_name":"lab"})",
       "invalid args `username` for command `login`: command login missing required key "
       "username"},
      {"login", R"({"username":null})",
       "invalid args `username` for command `login`: invalid type: null, expected a string"},
      {"login", R"({"username":5})",
       "invalid args `username` for command `login`: invalid type: integer `5`, expected a "
       "string"},
      {"setup_installation_modules", R"({"modules":"lab"})",
       "invalid args `modules` for command `setup_installation_modules`: invalid type: string "
       "\"lab\", expected a sequence"},
      {"setup_installation_modules", R"({"modules":["lab",5]})",
       "invalid args `modules` for command `setup_installation_modules`: invalid type: integer "
       "`5`, expected a string"},
      {"enable_additional_module", R"({"module":true})",
       "invalid args `module` for command `enable_additional_module`: invalid type: boolean "
       "`true`, expected a string"},
      {"record_eula_acceptance", R"({"eula_version":"1.0"})",
       "invalid args `eulaVersion` for command `record_eula_acceptance`: command "
       "record_eula_acceptance missing required key eulaVersion"},
  };
  for (const auto& c : cases) {
    auto a = app.answer(c.command, c.args);
    if (c.error) {
      EXPECT_FALSE(a.ok) << c.command << " " << c.args;
      EXPECT_EQ(a.body, c.error) << c.command << " " << c.args;
    } else {
      EXPECT_TRUE(a.ok) << c.command << ": " << a.body;
    }
  }
  // Nothing was saved by the refused setups.
  EXPECT_EQ(app.invoke("get_enabled_modules"), Json::array());
}

TEST(Registry, CommandsNeedingThePoolAreRefusedWhileTheDatabaseIsClosed) {
  kalvix::testing::TempDir dir;
  auto bad = dir.path() / "garbage.db";
  {
    std::ofstream out(bad, std::ios::binary);
    out << std::string(8192, 'x');
  }
  TestApp::Options opts;
  opts.db_path = bad;
  TestApp app(opts);
  EXPECT_EQ(app.invoke_error("login", {{"username", "lab"}}),
            "state not managed for field `pool` on command `login`");
  auto status = app.invoke("get_database_status");
  EXPECT_EQ(status["connected"], false);
  EXPECT_EQ(status["error"], "file is not a database");
  EXPECT_TRUE(app.invoke("get_eula_acceptance").is_null());
  EXPECT_TRUE(app.invoke("print_current_window").is_null());
}

TEST(Registry, ConcurrentCommandsEachAnswer) {
  TestApp app;
  app.invoke("setup_installation_modules", {{"modules", {"lab"}}});
  auto f1 = std::async(std::launch::async, [&] { return app.invoke("get_enabled_modules"); });
  auto f2 = std::async(std::launch::async, [&] {
    return app.invoke("login", {{"username", "lab"}});
  });
  EXPECT_EQ(f1.get(), Json::array({"lab"}));
  EXPECT_EQ(f2.get()["username"], "lab");
}

// Arguments nested 100,000 levels deep would exhaust the stack of code that walks them; they are
// refused with a text, and nesting of a sane depth is read as before.
TEST(Registry, DeeplyNestedArgumentsAreRefusedWithAText) {
  TestApp app;
  const std::string refusal =
      "invalid args for command `enable_additional_module`: nested deeper than 64 levels";
  for (int depth : {65, 1000, 100000}) {
    std::string args = R"({"module":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    auto a = app.answer("enable_additional_module", args);
    EXPECT_FALSE(a.ok) << depth;
    EXPECT_EQ(a.body, refusal) << depth;
  }
  // Brackets inside strings are text, not nesting.
  std::string quoted = R"({"module":")" + std::string(5000, '[') + R"("})";
  auto a = app.answer("enable_additional_module", quoted);
  EXPECT_EQ(a.body.rfind("'[[[[", 0), 0u) << a.body.substr(0, 100);
  // A modest depth still reaches the handler and its own reading of the argument.
  std::string nested = R"({"module":)" + std::string(60, '[') + std::string(60, ']') + "}";
  EXPECT_EQ(app.answer("enable_additional_module", nested).body,
            "invalid args `module` for command `enable_additional_module`: invalid type: "
            "sequence, expected a string");
  EXPECT_EQ(app.invoke("get_enabled_modules"), Json::array());

  // The host operations read their arguments too (both bridges pass them on).
  auto ops = kalvix::platform::default_host_ops();
  std::string deep = R"({"text":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto host = ops.run(app.app(), "message", deep);
  EXPECT_FALSE(host.ok);
  EXPECT_EQ(host.body, "invalid args for command `message`: nested deeper than 64 levels");
}

// A path or address with a NUL character would be cut short where the system reads it: refused.
TEST(Registry, HostPathsWithANulCharacterAreRefused) {
  TestApp app;
  auto ops = kalvix::platform::default_host_ops();
  std::string nul(1, '\0');
  struct Case {
    std::string op, key, value;
  };
  for (const Case& c : std::vector<Case>{
           {"reveal_path", "path", app.dir().string() + nul + "/elsewhere"},
           {"open_url", "url", "https://example.com/" + nul + "x"},
           {"save_file_dialog", "defaultPath", app.dir().string() + "/x.csv" + nul + ".txt"},
       }) {
    auto a = ops.run(app.app(), c.op, Json({{c.key, c.value}}).dump());
    EXPECT_FALSE(a.ok) << c.op;
    EXPECT_EQ(a.body, "invalid args `" + c.key + "` for command `" + c.op +
                          "`: a path cannot contain a NUL character");
  }
  EXPECT_TRUE(app.host().opened_urls().empty());
}

// A whole number beyond the range of i64 is refused, at the top level and inside an object; it
// was read as another number (2^64 - 1 as -1) and reached the handler's own checks.
TEST(Registry, WholeNumbersBeyondI64AreRefusedNotWrapped) {
  TestApp app;
  const BridgeCase cases[] = {
      {"adjust_batch_stock",
       R"({"batchId":"x","oldQuantity":1,"newQuantity":18446744073709551615,"reason":"x"})",
       "invalid args `newQuantity` for command `adjust_batch_stock`: invalid type: integer "
       "`18446744073709551615`, expected i64"},
      {"adjust_batch_stock",
       R"({"batchId":"x","oldQuantity":9223372036854775808,"newQuantity":1,"reason":"x"})",
       "invalid args `oldQuantity` for command `adjust_batch_stock`: invalid type: integer "
       "`9223372036854775808`, expected i64"},
      {"quick_create_product_for_grn",
       R"({"input":{"name":"x","itemTypeId":18446744073709551615,"gstPercent":5}})",
       "invalid args `input` for command `quick_create_product_for_grn`: invalid type: integer "
       "`18446744073709551615`, expected i64"},
      // The largest i64 is still a whole number.
      {"adjust_batch_stock",
       R"({"batchId":"x","oldQuantity":9223372036854775807,"newQuantity":1,"reason":"x"})",
       "Batch not found."},
  };
  for (const auto& c : cases) {
    auto a = app.answer(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command << " " << c.args;
    EXPECT_EQ(a.body, c.error) << c.command << " " << c.args;
  }
  EXPECT_EQ(app.invoke("search_products_for_grn", {{"query", "x"}}), Json::array());
}

// A huge input is echoed only by its beginning; the reader's frame around it stays whole.
TEST(Registry, HugeInputsAreEchoedOnlyInPart) {
  TestApp app;
  const std::string huge(1 << 20, 'x');
  const std::string cut = std::string(80, 'x') + "\u2026";
  struct Case {
    std::string command, args, error;
  };
  for (const Case& c : std::vector<Case>{
           {huge, "{}", "Command " + cut + " not found"},
           {"setup_installation_modules", Json({{"modules", huge}}).dump(),
            "invalid args `modules` for command `setup_installation_modules`: invalid type: "
            "string \"" +
                cut + "\", expected a sequence"},
           {"enable_additional_module", Json({{"module", huge}}).dump(),
            "'" + cut + "' is not a valid module"},
       }) {
    auto a = app.answer(c.command, c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.body, c.error) << c.command.substr(0, 40);
  }
  // Cut on a character boundary: a multi-byte character is never split.
  std::string rupees;
  for (int i = 0; i < 100; ++i) rupees += "\u20b9";
  auto a = app.answer("enable_additional_module", Json({{"module", rupees}}).dump());
  std::string expected;
  for (int i = 0; i < 80; ++i) expected += "\u20b9";
  EXPECT_EQ(a.body, "'" + expected + "\u2026' is not a valid module");
}

}  // namespace
