// The host services of the browser mode (`--serve`), where no dialog reaches a person: the
// page's file dialogs ask it for a typed path, starting from a full suggested one.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/host_ops.h"
#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;
namespace fs = std::filesystem;

TEST(BrowserMode, FileDialogsAskThePageForAPathFromTheDesktopOrHome) {
  TestApp app;
  auto ops = kalvix::platform::default_host_ops();
  auto run = [&](const std::string& op, const Json& args) {
    auto a = ops.run(app.app(), op, args.dump());
    EXPECT_TRUE(a.ok) << a.body;
    return Json::parse(a.body);
  };
  fs::path home = app.dir() / "home";
  fs::create_directories(home);
  app.host().set_home_dir(home);

  // With dialogs (the desktop, or a test's scripted ones) nothing changes: unanswered is cancelled.
  EXPECT_TRUE(run("save_file_dialog", {{"defaultPath", "kalvix-lite-x.db"}}).is_null());
  EXPECT_TRUE(run("open_file_dialog", {{"multiple", false}}).is_null());
  EXPECT_EQ(app.host().save_dialogs().size(), 1u);

  app.host().set_file_dialogs(false);
  struct Case {
    std::string op;
    Json args;
    std::string suggested;
  };
  auto cases = [&](const fs::path& folder) {
    return std::vector<Case>{
        {"save_file_dialog", {{"defaultPath", "kalvix-lite-x.db"}}, (folder / "kalvix-lite-x.db")},
        {"save_file_dialog", {{"defaultPath", "/srv/backups/x.db"}}, "/srv/backups/x.db"},
        {"open_file_dialog", {{"multiple", false}}, (folder / "").string()},
    };
  };
  for (const Case& c : cases(home)) {
    EXPECT_EQ(run(c.op, c.args), (Json{{"typePath", true}, {"defaultPath", c.suggested}})) << c.op;
  }
  fs::create_directories(home / "Desktop");
  for (const Case& c : cases(home / "Desktop")) {
    EXPECT_EQ(run(c.op, c.args), (Json{{"typePath", true}, {"defaultPath", c.suggested}})) << c.op;
  }
  // No dialog was shown (or recorded) for any of them.
  EXPECT_EQ(app.host().save_dialogs().size(), 1u);
}

// The page's path field asks before it has a file replaced: whether anything already has the
// typed name. Only full paths are answered for; a NUL would cut the path short, so it is refused.
TEST(BrowserMode, ThePathFieldLearnsWhetherANameIsTaken) {
  TestApp app;
  auto ops = kalvix::platform::default_host_ops();
  auto exists = [&](const std::string& path) {
    auto a = ops.run(app.app(), "path_exists", Json{{"path", path}}.dump());
    EXPECT_TRUE(a.ok) << a.body;
    return Json::parse(a.body);
  };
  const fs::path dir = app.dir() / "chosen";
  fs::create_directories(dir / "folder.csv");
  std::ofstream(dir / "taken.csv") << "x";
  fs::create_symlink(dir / "nowhere.csv", dir / "dangling.csv");
  EXPECT_EQ(exists((dir / "taken.csv").string()), Json(true));
  EXPECT_EQ(exists((dir / "folder.csv").string()), Json(true));
  EXPECT_EQ(exists((dir / "dangling.csv").string()), Json(true));
  EXPECT_EQ(exists((dir / "new.csv").string()), Json(false));
  EXPECT_EQ(exists((dir / "no folder" / "new.csv").string()), Json(false));
  EXPECT_EQ(exists("taken.csv"), Json(false));
  auto cut =
      ops.run(app.app(), "path_exists",
              Json{{"path", (dir / "taken.csv").string() + std::string(1, '\0') + "x"}}.dump());
  EXPECT_FALSE(cut.ok);
}
