// kalvix-lite-configure: sets one workstation's module, sync role, reception host address and
// poll interval from a terminal, in the same database file the desktop program opens, through
// the same configuration routine as its settings page. Starts no background work.
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/open.h"
#include "store/lan_sync_config.h"
#include "support/app_paths.h"
#include "support/log.h"
#include "sync/config.h"

namespace {

using Options = std::map<std::string, std::string>;

constexpr const char* kExampleHostUrl = "http://reception.tail0a1b2c.ts.net:47831";

std::string option_line(const std::string& option, const std::string& description) {
  std::string line = option;
  if (line.size() < 35) line.append(35 - line.size(), ' ');
  return line + description;
}

std::string usage() {
  return std::string("Configure a Kalvix Lite workstation\n") + "\n" + "Usage:\n" +
         "kalvix-lite-configure --module reception\n" +
         "kalvix-lite-configure --module pharmacy --host-url " + kExampleHostUrl + "\n" +
         "kalvix-lite-configure --module lab --host-url " + kExampleHostUrl + "\n" + "\n" +
         "Options:\n" +
         option_line("--module <reception|pharmacy|lab>", "Required workstation module") + "\n" +
         option_line("--host-url <URL>", "Reception Tailscale URL; required for pharmacy/lab") +
         "\n" + option_line("--poll-minutes <minutes>", "Client poll interval (default: 5)") +
         "\n" + option_line("--db-path <path>", "Override the app-data SQLite path") + "\n" +
         option_line("--help", "Show this help");
}

struct Failure {
  std::string message;
};
// "--help" or "-h" where an option is expected: the usage, and nothing else is read.
struct HelpRequested {};

// A decimal integer with an optional sign and nothing else, fitting 64 bits.
std::optional<std::int64_t> parse_whole_number(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  // Accumulated as a negative number so that the most negative value fits too.
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

Options parse_args(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") throw HelpRequested{};
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      throw Failure{"Unexpected argument: " + arg};
    }
    if (i + 1 >= args.size()) throw Failure{"Missing value for " + arg};
    options[arg] = args[++i];
  }
  return options;
}

std::filesystem::path database_path(const Options& options) {
  auto given = options.find("--db-path");
  if (given != options.end()) return given->second;
  // The desktop program's own rule; without a place to derive it from, ask for one.
  if (!kalvix::db::database_path_from_env() && !kalvix::support::default_app_data_dir()) {
    throw Failure{"HOME is not set; use --db-path"};
  }
  return kalvix::db::default_database_path();
}

// The run: returns the two success lines or throws Failure.
std::string run(const std::vector<std::string>& args) {
  Options options = parse_args(args);
  auto module = options.find("--module");
  if (module == options.end()) throw Failure{"--module is required"};
  std::optional<std::string> host_url;
  if (auto it = options.find("--host-url"); it != options.end()) host_url = it->second;

  std::int64_t minutes = 5;
  if (auto it = options.find("--poll-minutes"); it != options.end()) {
    auto value = parse_whole_number(it->second);
    if (!value) throw Failure{"--poll-minutes must be a number"};
    minutes = *value < 1 ? 1 : *value;
  }
  // Minutes whose seconds do not fit are no usable number either.
  if (minutes > INT64_MAX / 60) throw Failure{"--poll-minutes must be a number"};

  std::filesystem::path path = database_path(options);
  kalvix::db::PoolPtr pool;
  try {
    pool = kalvix::db::create_pool_at_path(path);
  } catch (const std::exception& e) {
    throw Failure{"Could not open " + path.string() + ": " + e.what()};
  }
  std::string role;
  try {
    kalvix::sync::configure_installation(*pool, module->second, host_url, minutes * 60);
    role = kalvix::store::sync_machine_role(*pool->acquire());
  } catch (const std::exception& e) {
    pool->close();
    throw Failure{e.what()};
  }
  pool->close();
  return "Configured " + path.string() + " as " + module->second + " (" +
         (role == "host" ? "Tailscale host" : "Tailscale client") + ").\n" +
         "Restart Kalvix Lite if it is currently running.";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::promise<std::optional<std::string>> done;  // the failure message, if any
  std::string success;
  bool help = false;
  try {
    asio::thread_pool runtime(2);
    asio::post(runtime, [&] {
      try {
        success = run(args);
        done.set_value(std::nullopt);
      } catch (const HelpRequested&) {
        help = true;
        done.set_value(std::nullopt);
      } catch (const Failure& f) {
        done.set_value(f.message);
      } catch (const std::exception& e) {
        done.set_value(std::string(e.what()));
      }
    });
    std::optional<std::string> failure = done.get_future().get();
    runtime.join();
    if (failure) {
      kalvix::support::log("Configuration failed: {}\n\n{}", *failure, usage());
      return 2;
    }
  } catch (const std::system_error&) {
    kalvix::support::log_line("Failed building the Runtime");
    return 2;
  }
  std::cout << (help ? usage() : success) << std::endl;
  return 0;
}
