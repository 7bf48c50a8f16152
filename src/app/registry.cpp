#include "app/registry.h"

#include <fmt/format.h>

#include <asio/post.hpp>
#include <deque>
#include <mutex>
#include <optional>
#include <semaphore>

#include "app/app.h"
#include "app/json_text.h"

namespace kalvix::app {

namespace {

// The long reads asked by the window: they run on at most db::kLongLaneConnections of the
// shared pool's threads at once, the rest waiting here in order, holding no thread, so the
// other threads stay free for short commands (a save beside a hundred reports).
class LongLane {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      waiting_.push_back(std::move(task));
      if (running_ >= db::kLongLaneConnections) return;
      ++running_;
    }
    asio::post(runtime(), [this] { drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mu_);
        if (waiting_.empty()) {
          --running_;
          return;
        }
        task = std::move(waiting_.front());
        waiting_.pop_front();
      }
      task();
    }
  }

  std::mutex mu_;
  std::deque<std::function<void()>> waiting_;
  std::size_t running_ = 0;
};

LongLane& long_lane() {
  static LongLane lane;
  return lane;
}

}  // namespace

void Registry::add(const std::string& name, CommandEntry spec) {
  commands_[name] = std::move(spec);
}

bool Registry::is_long(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it != commands_.end() && it->second.long_read;
}

Answer Registry::run_here(App& app, const std::string& name, const std::string& args_json) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return {false, command_not_found_text(name)};
  const CommandEntry& spec = it->second;
  db::PoolPtr pool;
  if (spec.needs_pool) {
    pool = app.state().pool();
    // While the database is refused (a failed start, or a reopen after a failed restore), every
    // command that needs it answers why, in the database's own sentence.
    if (!pool || pool->closed()) {
      if (const DatabaseStartupState* state = app.state().database_state()) {
        if (std::optional<std::string> error = state->get().error) return {false, *error};
      }
    }
    if (!pool) {
      return {false, fmt::format("state not managed for field `pool` on command `{}`", name)};
    }
  }
  Json args = Json::object();
  if (!args_json.empty()) {
    if (json_nesting_exceeds(args_json)) return {false, args_too_deep_text(name)};
    if (std::optional<Json> plain = parse_plain_json(args_json)) {
      args = std::move(*plain);
    } else {
      args = Json::parse(args_json, nullptr, false);
    }
    if (args.is_discarded() || !args.is_object()) {
      return {false, fmt::format("invalid args for command `{}`: expected a JSON object", name)};
    }
  }
  try {
    // The connections a long read borrows count against the pool's long lane.
    std::optional<db::LongLaneScope> lane;
    if (spec.long_read) lane.emplace();
    CommandContext ctx(app, name, args, std::move(pool));
    if (spec.text_handler) return {true, spec.text_handler(ctx)};
    Json result = spec.handler(ctx);
    // Texts read from files or the database may hold stray bytes; they must not turn an answer
    // into a failure.
    return {true, to_json_text(result)};
  } catch (const std::exception& e) {
    return {false, e.what()};
  } catch (...) {
    return {false, "unknown error"};
  }
}

void Registry::dispatch(App& app, const std::string& name, const std::string& args_json,
                        std::function<void(Answer)> reply) const {
  auto it = commands_.find(name);
  if (it == commands_.end() || it->second.main_thread) {
    reply(run_here(app, name, args_json));
    return;
  }
  auto task = [this, &app, name, args_json, reply = std::move(reply)]() mutable {
    Answer a = run_here(app, name, args_json);
    app.host().post_to_main(
        [reply = std::move(reply), a = std::move(a)]() mutable { reply(std::move(a)); });
  };
  if (it->second.long_read) {
    long_lane().post(std::move(task));
  } else {
    asio::post(runtime(), std::move(task));
  }
}

void Registry::dispatch_from_any_thread(App& app, const std::string& name,
                                        const std::string& args_json,
                                        std::function<void(Answer)> reply) const {
  auto it = commands_.find(name);
  if (it == commands_.end() || it->second.main_thread) {
    app.host().post_to_main([this, &app, name, args_json, reply = std::move(reply)]() mutable {
      reply(run_here(app, name, args_json));
    });
    return;
  }
  // The caller waits for the answer anyway: running it here saves waking a pool thread and
  // then the caller again. The gate keeps commands run at once to the pool's count, as before;
  // long reads pass a gate of their own, so any number of them leaves the first one free.
  static std::counting_semaphore<1024> gate(static_cast<std::ptrdiff_t>(runtime_thread_count()));
  static std::counting_semaphore<1024> long_gate(
      static_cast<std::ptrdiff_t>(db::kLongLaneConnections));
  std::counting_semaphore<1024>& lane = it->second.long_read ? long_gate : gate;
  Answer a;
  {
    lane.acquire();
    struct Release {
      std::counting_semaphore<1024>& lane;
      ~Release() { lane.release(); }
    } release{lane};
    a = run_here(app, name, args_json);
  }
  reply(std::move(a));
}

}  // namespace kalvix::app
