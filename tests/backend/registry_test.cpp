// The command bridge: lookup, argument reading and the injected state, with their exact texts.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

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
  auto f2 = std::async(std::launch::async,
                       [&] { return app.invoke("login", {{"username", "lab"}}); });
  EXPECT_EQ(f1.get(), Json::array({"lab"}));
  EXPECT_EQ(f2.get()["username"], "lab");
}

}  // namespace
