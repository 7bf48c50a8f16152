// Hostile-input sweep: every registered command gets arguments of its expected shape, then
// broken every way a page, a script or a damaged file could break them (keys missing or extra,
// wrong types, null, empty, huge and non-UTF-8 texts, negative, fractional, NaN-like and
// enormous numbers, deep nesting, impossible dates). The program must never crash or hang, every
// refusal must be a sentence, and the database must pass every invariant after each write that
// went through.
//
// The expected shape of a command comes from two places: the registry itself (probing with the
// bridge's own texts: "missing required key", "missing field", "expected i64", ... until the
// arguments pass the bridge) and the realistic arguments of the clinic stream's writes.
//
// Short form (CI): a sample of the broken arguments of each command. Long form:
// KALVIX_HOSTILE_SCALE=0 tries every one, plus KALVIX_HOSTILE_COMBOS random combinations of
// several breaks at once per command (default 0 in the short form, 300 in the long form).
//
// The sweep runs in shards, each a test of its own so that CTest runs them side by side: a shard
// makes the same clinic from the same seed and sweeps every kShards-th command of the registry.
// Each command draws its sample from the seed and its own name, so a command meets the same
// broken arguments whichever shard sweeps it and whatever ran before it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <regex>
#include <set>

#include "clinic_stream.h"
#include "invariants.h"
#include "sweep_settings.h"
#include "test_app.h"

namespace {

using kalvix::sweeps::Json;
using kalvix::testing::TestApp;

// Commands that reach another machine (the update server, the reception host, a report source)
// are not sent
// here: their arguments are read by the same bridge code as every other command, and their own
// tests run them against local stand-ins.
const std::set<std::string> kReachOut = {
    "update_check",           "update_download",         "update_install",
    "sync_lan_now",           "test_report_sync_source", "sync_report_source_now",
    "sync_all_report_sources"};

bool is_read(const std::string& name) {
  for (const char* p : {"get_", "list_", "search_", "find_", "lookup_", "preview_", "resolve_"}) {
    if (name.rfind(p, 0) == 0) return true;
  }
  return false;
}

// How long a command may take before the sweep calls it hung: a hostile argument is answered
// in a moment, and a machine busy with other work slows that moment, not a hang.
constexpr std::chrono::minutes kHangLimit{2};

// Runs one command as the bridges do, giving up after `limit` (the hang the sweep looks for).
struct Timed {
  bool answered = false;
  kalvix::app::Answer answer;
};
Timed answer_within(TestApp& app, const std::string& name, const std::string& args,
                    std::chrono::seconds limit) {
  auto done = std::make_shared<std::promise<kalvix::app::Answer>>();
  auto fut = done->get_future();
  auto& a = app.app();
  app.host().post_to_main([&a, name, args, done] {
    a.registry().dispatch(
        a, name, args, [done](kalvix::app::Answer answer) { done->set_value(std::move(answer)); });
  });
  Timed t;
  if (fut.wait_for(limit) != std::future_status::ready) return t;
  t.answered = true;
  t.answer = fut.get();
  return t;
}

// Where a broken value goes: a key at the top, or a key of the first element (or of the object)
// under a top key.
struct Path {
  std::string key;
  std::optional<std::string> inner;
  bool in_array = false;
};

std::vector<Path> paths_of(const Json& args) {
  std::vector<Path> out;
  for (auto it = args.begin(); it != args.end(); ++it) {
    out.push_back({it.key(), std::nullopt, false});
    const Json& v = it.value();
    const Json* obj = nullptr;
    bool arr = false;
    if (v.is_array() && !v.empty() && v[0].is_object()) {
      obj = &v[0];
      arr = true;
    } else if (v.is_object()) {
      obj = &v;
    }
    if (!obj) continue;
    for (auto jt = obj->begin(); jt != obj->end(); ++jt) {
      out.push_back({it.key(), jt.key(), arr});
      // One level further (a list inside an object argument, as in the import commands).
      const Json& w = jt.value();
      if (w.is_array() && !w.empty() && w[0].is_object()) {
        for (auto kt = w[0].begin(); kt != w[0].end(); ++kt) {
          out.push_back({it.key(), jt.key() + "/" + kt.key(), arr});
        }
      }
    }
  }
  return out;
}

Json* slot(Json& args, const Path& p) {
  if (!args.contains(p.key)) return nullptr;
  Json* v = &args[p.key];
  if (!p.inner) return v;
  if (p.in_array) {
    if (!v->is_array() || v->empty()) return nullptr;
    v = &(*v)[0];
  }
  if (!v->is_object()) return nullptr;
  const auto slash = p.inner->find('/');
  const std::string first = p.inner->substr(0, slash);
  if (!v->contains(first)) return nullptr;
  v = &(*v)[first];
  if (slash == std::string::npos) return v;
  if (!v->is_array() || v->empty() || !(*v)[0].is_object()) return nullptr;
  return &(*v)[0][p.inner->substr(slash + 1)];
}

void erase(Json& args, const Path& p) {
  if (!p.inner) {
    args.erase(p.key);
    return;
  }
  Json* v = &args[p.key];
  if (p.in_array) v = &(*v)[0];
  const auto slash = p.inner->find('/');
  if (slash == std::string::npos) {
    v->erase(*p.inner);
  } else {
    (*v)[p.inner->substr(0, slash)][0].erase(p.inner->substr(slash + 1));
  }
}

Json nested(int depth) {
  Json v = Json::array();
  for (int i = 0; i < depth; ++i) v = Json::array({v});
  return v;
}

// Values that JSON can carry.
std::vector<Json> hostile_values() {
  return {nullptr,
          true,
          false,
          0,
          -1,
          1,
          0.5,
          -0.0,
          -2.75,
          1e-300,
          1e308,
          -1e308,
          std::numeric_limits<std::int64_t>::max(),
          std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::uint64_t>::max(),
          "",
          " ",
          "\t\n ",
          "0",
          "-1",
          "1.5",
          "NaN",
          "Infinity",
          "-Infinity",
          "1e999",
          "null",
          "x' OR '1'='1",
          "'; DROP TABLE patients; --",
          "%",
          "_%_",
          "\\",
          "\xF0\x9F\x98\x80 \xE0\xA4\xA8",  // an emoji and a Devanagari letter
          std::string("a\0b", 3),
          std::string(200000, 'x'),
          "0000-00-00",
          "9999-12-31",
          "2026-02-30",
          "-0001-01-01",
          "2026-13-45",
          "1970-01-01T00:00:00Z",
          "../../../../etc/passwd",
          Json::array(),
          Json::array({nullptr}),
          Json::array({Json::object()}),
          Json::array({"x", 1, nullptr}),
          Json::object(),
          Json{{"a", {{"b", {{"c", Json::array()}}}}}},
          nested(40)};
}

// Texts that only a raw JSON text can carry: numbers beyond a double, bytes that are not UTF-8,
// lone surrogates, nesting past the limit.
std::vector<std::string> raw_values() {
  return {"1e400",
          "-1e400",
          "NaN",
          "Infinity",
          "\"\xff\xfe\"",
          "\"a\xc3\"",
          "\"\\ud800\"",
          "123456789012345678901234567890",
          std::string(70, '[') + std::string(70, ']')};
}

std::string dump(const Json& args) {
  return args.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Probes the registry for the arguments a command needs to pass its bridge.
Json discover_shape(TestApp& app, const std::string& name) {
  static const std::regex missing_key(R"(missing required key (\w+))");
  static const std::regex missing_field(R"(missing field `(\w+)`)");
  static const std::regex arg_of(R"(^invalid args `(\w+)`)");
  Json args = Json::object();
  std::vector<std::string> last;  // where the last value was put
  auto put = [&](const std::vector<std::string>& where, Json v) {
    Json* cur = &args;
    for (std::size_t i = 0; i + 1 < where.size(); ++i) {
      const std::string& k = where[i];
      if (cur->is_array()) {
        cur = &(*cur)[std::stoul(k)];
      } else {
        cur = &(*cur)[k];
      }
    }
    if (cur->is_array()) {
      (*cur)[std::stoul(where.back())] = std::move(v);
    } else {
      (*cur)[where.back()] = std::move(v);
    }
    last = where;
  };
  for (int step = 0; step < 40; ++step) {
    const auto t = answer_within(app, name, dump(args), kHangLimit);
    if (!t.answered || t.answer.ok) break;
    const std::string& e = t.answer.body;
    std::smatch m;
    if (std::regex_search(e, m, missing_key)) {
      put({m[1].str()}, "x");
      continue;
    }
    std::smatch a;
    const bool bridge = std::regex_search(e, a, arg_of);
    if (bridge && std::regex_search(e, m, missing_field)) {
      // A field of the object (or of the first element of the list) under the argument.
      Json& holder = args[a[1].str()];
      if (holder.is_array()) {
        if (holder.empty()) holder.push_back(Json::object());
        if (!holder[0].is_object()) holder[0] = Json::object();
        put({a[1].str(), "0", m[1].str()}, "x");
      } else {
        if (!holder.is_object()) holder = Json::object();
        put({a[1].str(), m[1].str()}, "x");
      }
      continue;
    }
    if (!bridge) {
      // Past the bridge: a command's own refusal. An empty list it needs filled gets one element.
      bool filled = false;
      for (auto it = args.begin(); it != args.end(); ++it) {
        if (it.value().is_array() && it.value().empty()) {
          it.value().push_back(Json::object());
          last = {it.key(), "0"};
          filled = true;
          break;
        }
      }
      if (filled) continue;
      break;
    }
    // A type refusal: the value last put (or the argument named) takes the expected type.
    std::vector<std::string> where =
        (!last.empty() && last[0] == a[1].str()) ? last : std::vector<std::string>{a[1].str()};
    if (e.find("expected a sequence") != std::string::npos) {
      put(where, Json::array());
    } else if (e.find("expected i64") != std::string::npos ||
               e.find("expected u64") != std::string::npos) {
      put(where, 1);
    } else if (e.find("expected f64") != std::string::npos) {
      put(where, 1.5);
    } else if (e.find("expected a boolean") != std::string::npos) {
      put(where, true);
    } else if (e.find("expected struct") != std::string::npos ||
               e.find("expected a JSON object") != std::string::npos ||
               e.find("expected an object") != std::string::npos) {
      put(where, Json::object());
    } else if (e.find("expected a string") != std::string::npos ||
               e.find("expected a value") != std::string::npos) {
      put(where, "x");
    } else {
      break;
    }
  }
  return args;
}

constexpr int kShards = 8;

// The seed of one command's draws: the run's seed mixed with the command's name (FNV-1a, so
// that a seed repeats a run on any build).
std::uint64_t command_seed(std::uint64_t seed, const std::string& name) {
  std::uint64_t h = 14695981039346656037ull ^ seed;
  for (const unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

class Sweep {
 public:
  Sweep(TestApp& app, std::uint64_t seed) : app_(app), seed_(seed) {}

  // Every command's draws start afresh from the seed and its name.
  void begin_command(const std::string& name) { rng_.seed(command_seed(seed_, name)); }

  // Sends one broken argument text; records what went wrong.
  void send(const std::string& name, const std::string& args, const std::string& how) {
    ++tried_;
    const auto t = answer_within(app_, name, args, kHangLimit);
    if (!t.answered) {
      ADD_FAILURE() << name << " hung (no answer within two minutes) on " << how;
      hung_ = true;
      return;
    }
    if (!t.answer.ok) {
      ++refused_;
      if (!kalvix::sweeps::is_user_sentence(t.answer.body)) {
        ADD_FAILURE() << name << " refused " << how
                      << " with a text that is not a sentence: " << t.answer.body.substr(0, 400);
      }
      return;
    }
    ++accepted_;
    if (Json::parse(t.answer.body, nullptr, false).is_discarded()) {
      ADD_FAILURE() << name << " answered " << how << " with text that is not JSON";
    }
    if (!is_read(name)) {
      auto conn = app_.pool().acquire();
      const auto report = kalvix::sweeps::check_invariants(*conn);
      if (!report.clean()) {
        ADD_FAILURE() << name << " accepted " << how << " and broke an invariant:\n"
                      << report.text();
      }
    }
  }

  // Every break of one seed, or a sample of `budget` of them (0: all).
  void break_seed(const std::string& name, const Json& seed, std::size_t budget) {
    std::vector<std::function<void()>> tries;
    const auto values = hostile_values();
    const auto raws = raw_values();
    for (const Path& p : paths_of(seed)) {
      const std::string where = p.key + (p.inner ? "." + *p.inner : "");
      tries.push_back([=, this] {
        Json a = seed;
        erase(a, p);
        send(name, dump(a), "without " + where);
      });
      for (std::size_t i = 0; i < values.size(); ++i) {
        tries.push_back([=, this] {
          Json a = seed;
          if (Json* s = slot(a, p)) *s = values[i];
          send(name, dump(a), where + " = value #" + std::to_string(i));
        });
      }
      for (std::size_t i = 0; i < raws.size(); ++i) {
        tries.push_back([=, this] {
          Json a = seed;
          if (Json* s = slot(a, p)) *s = "\x01RAW\x01";
          std::string text = dump(a);
          const auto at = text.find("\"\\u0001RAW\\u0001\"");
          if (at != std::string::npos) text.replace(at, 17, raws[i]);
          send(name, text, where + " = raw #" + std::to_string(i));
        });
      }
    }
    // The whole argument object.
    for (const std::string& text :
         {std::string("null"), std::string("[]"), std::string("42"), std::string("\"x\""),
          std::string("{"), std::string("{\"a\":1,}"), std::string("\xff\xfe"), std::string(),
          std::string(100, '{'), dump(Json{{"unexpectedKey", "x"}}), dump([&] {
            Json a = seed;
            a["unexpectedKey"] = std::string(1 << 20, 'y');
            a["__proto__"] = Json::object();
            return a;
          }())}) {
      tries.push_back([=, this] { send(name, text, "args text " + text.substr(0, 20)); });
    }
    std::shuffle(tries.begin(), tries.end(), rng_);
    if (budget && tries.size() > budget) tries.resize(budget);
    for (auto& t : tries) {
      if (hung_) return;
      t();
    }
  }

  // Several breaks at once.
  void combos(const std::string& name, const Json& seed, int count) {
    const auto values = hostile_values();
    const auto paths = paths_of(seed);
    if (paths.empty()) return;
    for (int c = 0; c < count && !hung_; ++c) {
      Json a = seed;
      const int n = std::uniform_int_distribution<int>(2, 4)(rng_);
      for (int k = 0; k < n; ++k) {
        const Path& p =
            paths[std::uniform_int_distribution<std::size_t>(0, paths.size() - 1)(rng_)];
        Json* s = slot(a, p);
        if (!s) continue;
        if (std::bernoulli_distribution(0.2)(rng_)) {
          erase(a, p);
        } else {
          *s = values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng_)];
        }
      }
      send(name, dump(a), "a combination");
    }
  }

  std::int64_t tried() const { return tried_; }
  std::int64_t refused() const { return refused_; }
  std::int64_t accepted() const { return accepted_; }
  bool hung() const { return hung_; }

 private:
  TestApp& app_;
  std::uint64_t seed_;
  std::mt19937_64 rng_;
  std::int64_t tried_ = 0, refused_ = 0, accepted_ = 0;
  bool hung_ = false;
};

}  // namespace

class HostileInputSweep : public ::testing::TestWithParam<int> {};

TEST_P(HostileInputSweep, EveryCommandRefusesBrokenArgumentsWithASentenceAndKeepsTheBooksWhole) {
  const int shard = GetParam();
  const std::uint64_t seed = kalvix::sweeps::seed();
  const int scale = kalvix::sweeps::setting("KALVIX_HOSTILE_SCALE", 120);  // tries per seed
  const bool everything = std::getenv("KALVIX_HOSTILE_SCALE") &&
                          std::string(std::getenv("KALVIX_HOSTILE_SCALE")) == "0";
  const int combos = kalvix::sweeps::setting("KALVIX_HOSTILE_COMBOS", everything ? 300 : 0);
  TestApp app;
  // Broken paths given to the file commands (a backup's destination) land in this test's own
  // directory, not in the build tree.
  struct Cwd {
    std::filesystem::path was = std::filesystem::current_path();
    ~Cwd() { std::filesystem::current_path(was); }
  } cwd;
  std::filesystem::create_directories(app.dir() / "cwd");
  std::filesystem::current_path(app.dir() / "cwd");

  // A clinic with a little of everything, and realistic arguments of every write it made.
  kalvix::sweeps::ClinicStream stream(seed, "h");
  const kalvix::sweeps::Transport local = [&app](const std::string& name, const std::string& args) {
    return app.answer(name, args);
  };
  for (const auto& kind : kalvix::sweeps::ClinicStream::kinds()) stream.step_kind(local, kind);
  for (int i = 0; i < 250; ++i) stream.step(local);
  for (const auto& kind : kalvix::sweeps::ClinicStream::kinds()) stream.step_kind(local, kind);
  {
    auto conn = app.pool().acquire();
    const auto report = kalvix::sweeps::check_invariants(*conn);
    ASSERT_TRUE(report.clean()) << report.text();
  }

  Sweep sweep(app, seed);
  std::vector<std::string> unshaped;
  int commands = 0, index = -1;
  for (const auto& [name, entry] : app.app().registry().commands()) {
    if (kReachOut.count(name)) continue;
    if (++index % kShards != shard) continue;
    ++commands;
    sweep.begin_command(name);
    std::vector<Json> seeds = {discover_shape(app, name)};
    if (seeds[0].empty() && !is_read(name)) unshaped.push_back(name);
    if (auto it = stream.sent().find(name); it != stream.sent().end()) {
      // The first and the last realistic call of this command.
      seeds.push_back(it->second.front());
      if (it->second.size() > 1) seeds.push_back(it->second.back());
    }
    for (const Json& s : seeds) {
      sweep.break_seed(name, s, everything ? 0 : static_cast<std::size_t>(scale));
      if (combos) sweep.combos(name, s, combos);
      if (sweep.hung()) break;
    }
    if (sweep.hung()) break;
  }
  auto conn = app.pool().acquire();
  const auto report = kalvix::sweeps::check_invariants(*conn);
  EXPECT_TRUE(report.clean()) << report.text();
  std::printf(
      "hostile-input sweep: seed %llu, shard %d of %d, %d commands, %lld inputs tried, %lld "
      "refused, %lld accepted\n",
      static_cast<unsigned long long>(seed), shard + 1, kShards, commands,
      static_cast<long long>(sweep.tried()), static_cast<long long>(sweep.refused()),
      static_cast<long long>(sweep.accepted()));
  if (!unshaped.empty() && std::getenv("KALVIX_SWEEP_VERBOSE")) {
    std::printf("writes that took no arguments:%s\n", ::testing::PrintToString(unshaped).c_str());
  }
}

// Named HostileInputSweep.EveryCommand…/0 to /7, so that 'HostileInputSweep.*' runs every shard.
INSTANTIATE_TEST_SUITE_P(, HostileInputSweep, ::testing::Range(0, kShards));
