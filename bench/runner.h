// kalvix-bench run: every command of the benchmark table against the bare SQL it runs; a command
// that writes a file (an export) against that SQL followed by the same bytes written to a new
// file and synced with its folder, the floor of the same work; and, on copies of a year's file,
// the patient import against the same import without the change clock.
#pragma once

#include <string>
#include <vector>

namespace kalvix::bench {

// Returns the process exit code: 0 when every figure meets its target, 1 otherwise.
int run_benchmark(const std::vector<std::string>& args, const char* argv0);

}  // namespace kalvix::bench
