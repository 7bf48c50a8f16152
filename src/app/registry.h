// The command registry: the one table from a command name to its handler.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/command.h"

namespace kalvix::app {

using Handler = std::function<Json(CommandContext&)>;
// A handler that writes its answer as JSON text itself (support/json_text.h): for long lists,
// where building a JSON tree first would cost more than the query.
using TextHandler = std::function<std::string(CommandContext&)>;

struct CommandEntry {
  Handler handler;
  bool main_thread = false;  // the few light commands that run synchronously on the main thread
  bool needs_pool = false;   // refused while no database pool is registered
  TextHandler text_handler;  // used instead of `handler` when set
  // A long read (a list written as text, a report, an export): runs in the long lane, at most
  // db::kLongLaneConnections at once with as many connections, so that short commands always
  // find a thread and a connection beside any number of them.
  bool long_read = false;
};

// The answer of one request: ok with JSON text, or the error text.
struct Answer {
  bool ok = false;
  std::string body;  // serialised JSON when ok, else the error text
};

class Registry {
 public:
  void add(const std::string& name, CommandEntry spec);
  // Convenience: a pooled, asynchronous command.
  void add_pooled(const std::string& name, Handler h) { add(name, {std::move(h), false, true}); }
  void add_pooled_text(const std::string& name, TextHandler h) {
    add(name, {nullptr, false, true, std::move(h), true});
  }
  // A pooled command that reads long (a period report, an export, a backup's copy).
  void add_pooled_long(const std::string& name, Handler h) {
    add(name, {std::move(h), false, true, nullptr, true});
  }
  void add_async(const std::string& name, Handler h) { add(name, {std::move(h), false, false}); }
  void add_main(const std::string& name, Handler h) { add(name, {std::move(h), true, false}); }

  bool contains(const std::string& name) const { return commands_.count(name) != 0; }
  // Whether the command runs in the long lane (false for a name that is not registered).
  bool is_long(std::string_view name) const;
  const std::map<std::string, CommandEntry>& commands() const { return commands_; }

  // Dispatches one request. Must be called on the main thread: main-thread commands run
  // inline before it returns; every other command runs as its own task on the shared pool and
  // the reply is posted back to the main thread through the host. Long reads take at most
  // db::kLongLaneConnections of the pool's threads at once and wait their turn in order, so
  // the other threads stay free for short commands.
  void dispatch(App& app, const std::string& name, const std::string& args_json,
                std::function<void(Answer)> reply) const;

  // The same from any thread, for a bridge whose thread waits for each answer (the local HTTP
  // bridge): main-thread commands still run on the main thread; every other command runs on the
  // calling thread itself, at most as many at once as the shared pool has threads (long reads
  // apart: at most db::kLongLaneConnections of them, beside those), and `reply` is called on
  // whichever thread ran the command. Skipping the trips through the main thread
  // that `dispatch` makes, and the hand-over to a pool thread and back, matters for cheap
  // commands, whose whole cost those wake-ups would otherwise be.
  void dispatch_from_any_thread(App& app, const std::string& name, const std::string& args_json,
                                std::function<void(Answer)> reply) const;

  // Runs the handler where it is called (the registry's lookup and argument rules included).
  Answer run_here(App& app, const std::string& name, const std::string& args_json) const;

 private:
  std::map<std::string, CommandEntry> commands_;
};

// Every command of the program.
void register_all_commands(Registry& registry);

}  // namespace kalvix::app
