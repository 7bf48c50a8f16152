// The command bridge: lookup, argument reading and the injected state, with their exact texts.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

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
  // A command that needs the database answers why it is not open, in the database's own words.
  EXPECT_EQ(app.invoke_error("login", {{"username", "lab"}}), "file is not a database");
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

// Holds every long patient list at its first step, on any connection of a pool, until released:
// long reads that stay as long as the test needs.
class HoldLongReads {
 public:
  ~HoldLongReads() { release(); }
  void install(kalvix::db::Pool& pool) {
    std::vector<kalvix::db::PooledConnection> all;
    for (std::size_t i = 0; i < pool.settings().max_connections; ++i) {
      all.push_back(pool.acquire());
      auto& c = conns_.emplace_back(std::make_unique<Conn>(Conn{this, all.back()->handle()}));
      sqlite3_progress_handler(c->db, 1, &HoldLongReads::step, c.get());
    }
  }
  bool wait_until_held(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::minutes(2), [&] { return held_ >= n; });
  }
  int held() {
    std::lock_guard lock(mu_);
    return held_;
  }
  void release() {
    std::lock_guard lock(mu_);
    holding_ = false;
    cv_.notify_all();
  }

 private:
  struct Conn {
    HoldLongReads* hold;
    sqlite3* db;
    bool counted = false;
  };
  static int step(void* arg) {
    auto* c = static_cast<Conn*>(arg);
    bool long_list = false;
    for (sqlite3_stmt* s = sqlite3_next_stmt(c->db, nullptr); s; s = sqlite3_next_stmt(c->db, s)) {
      const char* sql = sqlite3_sql(s);  // none for SQLite's own (the full-text index's)
      if (sqlite3_stmt_busy(s) && sql && std::strstr(sql, "ORDER BY p.created_at DESC")) {
        long_list = true;
      }
    }
    if (!long_list) return 0;
    HoldLongReads& h = *c->hold;
    std::unique_lock lock(h.mu_);
    if (!h.holding_) return 0;
    if (!c->counted) {
      c->counted = true;
      ++h.held_;
      h.cv_.notify_all();
    }
    h.cv_.wait(lock, [&] { return !h.holding_; });
    return 0;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool holding_ = true;
  int held_ = 0;
  std::vector<std::unique_ptr<Conn>> conns_;
};

// A save answers at once beside any number of long reads (lists, reports, exports), asked through
// the window or the HTTP bridge: the long reads take at most three connections and threads at a
// time, and wait their turn holding none, so a short command always finds both.
TEST(Registry, AShortCommandNeverWaitsBehindLongReads) {
  HoldLongReads hold;
  TestApp app;
  app.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "98480"}});
  hold.install(app.pool());
  const kalvix::app::Registry& registry = app.app().registry();
  auto through_bridge = [&](const std::string& name, const std::string& args) {
    kalvix::app::Answer out;
    registry.dispatch_from_any_thread(app.app(), name, args,
                                      [&](kalvix::app::Answer a) { out = std::move(a); });
    return out;
  };
  std::vector<std::future<kalvix::app::Answer>> reads;
  for (int i = 0; i < 8; ++i) {
    reads.push_back(
        std::async(std::launch::async, [&] { return app.answer("list_patients", "{}"); }));
    reads.push_back(
        std::async(std::launch::async, [&] { return through_bridge("list_patients", "{}"); }));
  }
  // Released on every way out, before the futures wait for the reads they hold.
  struct Release {
    HoldLongReads& hold;
    ~Release() { hold.release(); }
  } release_reads{hold};
  ASSERT_TRUE(hold.wait_until_held(3));
  EXPECT_EQ(app.pool().long_lane_in_use(), 3u);

  const std::string save = Json{{"id", nullptr}, {"name", "Ravi"}, {"phone", "98481"}}.dump();
  auto by_window = std::async(std::launch::async, [&] { return app.answer("save_patient", save); });
  auto by_bridge =
      std::async(std::launch::async, [&] { return through_bridge("save_patient", save); });
  Release release_saves{hold};
  // The long reads are held until released: a save that waited behind them would never be
  // ready, so the bound only has to outlast a busy machine.
  ASSERT_EQ(by_window.wait_for(std::chrono::minutes(2)), std::future_status::ready)
      << "the save through the window waited behind the long reads";
  ASSERT_EQ(by_bridge.wait_for(std::chrono::minutes(2)), std::future_status::ready)
      << "the save through the bridge waited behind the long reads";
  EXPECT_TRUE(by_window.get().ok);
  EXPECT_TRUE(by_bridge.get().ok);
  // Meanwhile the long reads held their lane and no more: none had answered.
  EXPECT_EQ(hold.held(), 3);
  EXPECT_EQ(app.pool().long_lane_in_use(), 3u);
  for (auto& r : reads) EXPECT_NE(r.wait_for(std::chrono::seconds(0)), std::future_status::ready);

  hold.release();
  for (auto& r : reads) {
    kalvix::app::Answer a = r.get();
    EXPECT_TRUE(a.ok) << a.body;
  }
  EXPECT_EQ(app.invoke("list_patients").size(), 3u);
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

// Arguments of plain values are read without the JSON library, and must come out as the library
// reads them, down to the kind of each number (unsigned when not negative); anything else is
// left to the library.
TEST(Registry, PlainArgumentsAreReadAsTheJsonLibraryReadsThem) {
  // The same value, and the same kind of value at every level.
  std::function<bool(const Json&, const Json&)> same = [&](const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
      if (a.size() != b.size()) return false;
      auto j = b.begin();
      for (auto i = a.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !same(i.value(), j.value())) return false;
      }
      return true;
    }
    if (a.is_array()) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
      }
      return true;
    }
    return a == b;
  };
  struct Case {
    std::string text;
    bool plain;  // read without the library
  };
  const Case cases[] = {
      {R"({})", true},
      {" \t\r\n{ \"a\" : [ 1 , -2 , 0 , -0 , true , false , null , \"x y/z\" ] } \n", true},
      {R"({"invoiceIds":["01a27a48-bff5-7064-9f00-1b2c3d4e5f60","01a27a44-86b8-72fb"]})", true},
      {R"({"a":1,"b":{"c":[[],{}]},"a":2})", true},
      {R"({"n":999999999999999999,"m":-999999999999999999})", true},
      {R"({"n":9999999999999999999})", false},
      {R"({"n":18446744073709551615})", false},
      {R"({"n":1.5,"m":1e3,"k":-0.0})", false},
      {R"({"n":01})", false},
      {R"({"s":"tab\there"})", false},
      {"{\"s\":\"caf\xC3\xA9\"}", false},
      {"{\"s\":\"\xC3\"}", false},
      {"\xEF\xBB\xBF{}", false},
      {R"({"a":1,})", false},
      {R"({"a":1} x)", false},
      {R"({"a":tru})", false},
      {R"({"a")", false},
      {R"([1,2])", true},
      {R"("text")", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Json> plain = kalvix::app::parse_plain_json(c.text);
    EXPECT_EQ(plain.has_value(), c.plain);
    if (plain) {
      Json library = Json::parse(c.text, nullptr, false);
      ASSERT_FALSE(library.is_discarded());
      EXPECT_TRUE(same(*plain, library)) << plain->dump() << " / " << library.dump();
    }
  }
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
