// Enabled modules and module sign-in.
#include <gtest/gtest.h>

#include <future>

#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;

namespace {

// Names are trimmed and lower-cased before duplicates are dropped, so " Reception " and
// "reception" become one entry, and the answer keeps the order in which names were first sent.
TEST(Modules, FirstRunSetupNormalisesAndSharesOneInstant) {
  TestApp app;
  EXPECT_EQ(
      app.invoke("setup_installation_modules", {{"modules", {" Reception ", "reception", "LAB"}}}),
      Json::array({"reception", "lab"}));
  auto conn = app.pool().acquire();
  // The query sets no row order, which is harmless here: the two instants are only compared with
  // each other, not with the clock.
  auto rows = conn->fetch_all("SELECT module, enabled_at FROM installation_modules");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1].as_text(), rows[1][1].as_text());
  // Equal instants come back in the order they were enabled.
  EXPECT_EQ(app.invoke("get_enabled_modules"), Json::array({"reception", "lab"}));
  app.invoke("enable_additional_module", {{"module", "pharmacy"}});
  EXPECT_EQ(app.invoke("get_enabled_modules"), Json::array({"reception", "lab", "pharmacy"}));
}

TEST(Modules, SetupRefusals) {
  TestApp app;
  // One bad name refuses the whole request. "lab" is valid and comes first, yet the list read next
  // is still empty. The message quotes the normalised name, so " Admin\t" is reported as 'admin'.
  EXPECT_EQ(app.invoke_error("setup_installation_modules", {{"modules", {"lab", " Admin\t"}}}),
            "'admin' is not a valid module");
  EXPECT_EQ(app.invoke("get_enabled_modules"), Json::array());
  EXPECT_EQ(app.invoke_error("setup_installation_modules", {{"modules", Json::array()}}),
            "Select at least one module");
  // This first setup succeeds because the refusals above stored nothing; only after it does
  // another setup count as a repeat.
  app.invoke("setup_installation_modules", {{"modules", {"pharmacy"}}});
  EXPECT_EQ(app.invoke_error("setup_installation_modules", {{"modules", {"lab"}}}),
            "This installation has already been set up.");
}

TEST(Modules, EnableAndDisable) {
  TestApp app;
  app.invoke("setup_installation_modules", {{"modules", {"pharmacy"}}});
  EXPECT_EQ(app.invoke("enable_additional_module", {{"module", "pharmacy"}}),
            Json::array({"pharmacy"}));
  // Disabling a module that is not enabled answers the unchanged list, even with one module left;
  // the refusal below is for removing the last enabled one.
  EXPECT_EQ(app.invoke("disable_module", {{"module", "lab"}}), Json::array({"pharmacy"}));
  EXPECT_EQ(app.invoke_error("disable_module", {{"module", "pharmacy"}}),
            "At least one module must stay enabled on this installation.");
  EXPECT_EQ(app.invoke_error("enable_additional_module", {{"module", "billing"}}),
            "'billing' is not a valid module");
  // Lab has to be enabled before pharmacy is disabled, or pharmacy would still be the last module
  // and the call would be refused.
  EXPECT_EQ(app.invoke("enable_additional_module", {{"module", " LAB "}}),
            Json::array({"pharmacy", "lab"}));
  EXPECT_EQ(app.invoke("disable_module", {{"module", "pharmacy"}}), Json::array({"lab"}));
}

TEST(Modules, TwoDisablesAtOnceNeverLeaveNoModule) {
  for (int round = 0; round < 10; ++round) {
    TestApp app;
    app.invoke("setup_installation_modules", {{"modules", {"reception", "lab"}}});
    auto a = std::async(std::launch::async,
                        [&] { return app.answer("disable_module", R"({"module":"reception"})"); });
    auto b = std::async(std::launch::async,
                        [&] { return app.answer("disable_module", R"({"module":"lab"})"); });
    auto ra = a.get(), rb = b.get();
    // Whichever call takes effect first leaves one module, so the other must be refused. Two
    // successes would leave none, and two refusals would leave both.
    EXPECT_NE(ra.ok, rb.ok);
    EXPECT_EQ(app.invoke("get_enabled_modules").size(), 1u);
  }
}

// Two enables of the same module at once: both answer as for a module already enabled, with the
// list, never with a database error.
TEST(Modules, TwoEnablesOfOneModuleAtOnceBothSucceed) {
  for (int round = 0; round < 10; ++round) {
    TestApp app;
    app.invoke("setup_installation_modules", {{"modules", {"reception"}}});
    // Both threads wait on this promise, so neither call gets a head start from its thread being
    // launched first.
    std::promise<void> start;
    std::shared_future<void> go = start.get_future().share();
    auto enable = [&] {
      go.wait();
      return app.answer("enable_additional_module", R"({"module":"lab"})");
    };
    auto a = std::async(std::launch::async, enable);
    auto b = std::async(std::launch::async, enable);
    start.set_value();
    for (auto* f : {&a, &b}) {
      auto r = f->get();
      EXPECT_TRUE(r.ok) << r.body;
      // The text is compared exactly, so a second "lab" or a different order would fail.
      EXPECT_EQ(r.body, R"(["reception","lab"])");
    }
    EXPECT_EQ(app.invoke("get_enabled_modules"), Json::array({"reception", "lab"}));
  }
}

TEST(Modules, Login) {
  TestApp app;
  app.invoke("setup_installation_modules", {{"modules", {"reception"}}});
  EXPECT_EQ(app.invoke("login", {{"username", "reception"}}), Json({{"username", "reception"}}));
  // Sign-in matches the name as typed, without the lower-casing that setup does. A known but
  // disabled module gets its own message, as "reports" shows.
  EXPECT_EQ(app.invoke_error("login", {{"username", "Reception"}}), "Unknown module");
  EXPECT_EQ(app.invoke_error("login", {{"username", "reports"}}),
            "The 'reports' module isn't enabled on this installation.");
}

}  // namespace
