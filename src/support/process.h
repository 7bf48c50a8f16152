// Running an outside program: never through a shell, always with a time limit and capped output.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kalvix::support {

struct ProcessResult {
  bool started = false;  // false: start_error holds the operating system's text
  std::string start_error;
  bool timed_out = false;  // the limit passed: the program (and its process group) was killed
  bool output_too_large = false;  // it printed more than the cap: killed as well
  bool exited = false;            // ended by itself (not by a signal)
  int exit_code = -1;
  std::string out;  // standard output, as printed
  std::string err;  // standard error, as printed

  bool succeeded() const { return exited && exit_code == 0 && !timed_out && !output_too_large; }
};

// Runs argv[0] (searched on PATH when it holds no "/") with the given arguments, standard input
// from /dev/null. The program runs in a process group of its own so that whatever it starts is
// killed with it when the limit passes.
ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                          std::size_t output_cap = 4 * 1024 * 1024);
// The same with the given environment ("NAME=value" entries) in place of this process's.
ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                          std::size_t output_cap, const std::vector<std::string>& environment);

}  // namespace kalvix::support
