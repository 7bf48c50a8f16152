// kalvix-bench: makes a clinic's history on demand and times the program's commands on it.
//   kalvix-bench generate --out FILE [--mirror-out FILE] [--years N] [--seed S] [--end YYYY-MM-DD]
//   kalvix-bench run --db FILE [--mirror-db FILE] [--one-year-db FILE] [--runs N]
//                    [--only NAME|start-up] [--serve-bin PATH]
//     (each command against its bare SQL; an export against that SQL followed by the same bytes
//     written to a new file and synced; beside a year's file, the patient import against the same
//     import without the change clock)
//   kalvix-bench screens --db FILE [--one-year-db FILE] [--mirror-db FILE] [--runs N]
//                        [--only NAME] [--pause S] [--shots DIR] [--bin PATH]
//     (each screen alone, then the screens one after another as a clinic opens them; beside a
//     year's file, whether each stays as fast)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/clinic_generator.h"
#include "bench/runner.h"

namespace {

int usage(int code) {
  std::fprintf(
      code ? stderr : stdout,
      "Usage:\n"
      "  kalvix-bench generate --out FILE [--mirror-out FILE] [--years N] [--seed S] "
      "[--end YYYY-MM-DD]\n"
      "  kalvix-bench run --db FILE [--mirror-db FILE] [--one-year-db FILE] [--runs N] "
      "[--only NAME|start-up] [--serve-bin PATH]\n"
      "  kalvix-bench screens --db FILE [--one-year-db FILE] [--mirror-db FILE] [--runs N] "
      "[--only NAME] [--pause S] [--shots DIR] [--bin PATH]\n");
  return code;
}

int generate(const std::vector<std::string>& args) {
  kalvix::bench::GenerateOptions opts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::runtime_error(args[i] + " needs a value");
      return args[++i];
    };
    if (args[i] == "--out") {
      opts.out = value();
    } else if (args[i] == "--mirror-out") {
      opts.mirror_out = value();
    } else if (args[i] == "--years") {
      opts.years = std::stoi(value());
    } else if (args[i] == "--seed") {
      opts.seed = std::stoull(value());
    } else if (args[i] == "--end") {
      opts.end_date = value();
    } else {
      return usage(2);
    }
  }
  if (opts.out.empty()) return usage(2);
  opts.progress = [](const std::string& line) { std::cout << line << std::endl; };
  auto summary = kalvix::bench::generate_clinic_database(opts);
  std::cout << "\nrows per table:\n";
  for (const auto& [table, n] : summary.rows) {
    if (n) std::printf("  %-32s %12lld\n", table.c_str(), static_cast<long long>(n));
  }
  std::printf("written %s%s%s in %.1f s\n", opts.out.c_str(),
              opts.mirror_out.empty() ? "" : " and the reports computer's ",
              opts.mirror_out.c_str(), summary.seconds);
  return 0;
}

// The screens are timed in Chromium by a Node script of the source tree (bench/screens), given
// the kalvix-lite built beside this program unless --bin names another.
int screens(std::vector<std::string> args, const char* argv0) {
  namespace fs = std::filesystem;
  const fs::path script = fs::path(KALVIX_SOURCE_DIR) / "bench" / "screens" / "screens.mjs";
  bool has_bin = false;
  for (const auto& a : args) has_bin = has_bin || a == "--bin";
  if (!has_bin) {
    args.push_back("--bin");
    args.push_back((fs::absolute(argv0).parent_path() / "kalvix-lite").string());
  }
  std::vector<std::string> cmd = {"node", script.string()};
  cmd.insert(cmd.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& c : cmd) argv.push_back(c.data());
  argv.push_back(nullptr);
  ::execvp("node", argv.data());
  std::perror("kalvix-bench screens: cannot run node");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") return usage(args.empty() ? 2 : 0);
  std::string verb = args[0];
  args.erase(args.begin());
  try {
    if (verb == "generate") return generate(args);
    if (verb == "run") return kalvix::bench::run_benchmark(args, argv[0]);
    if (verb == "screens") return screens(args, argv[0]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kalvix-bench: %s\n", e.what());
    return 2;
  }
  return usage(2);
}
