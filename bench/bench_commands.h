// The commands that kalvix-bench times and the query-plan test checks: every command that reads a
// table growing with history (lists, searches, details, reports, exports), with typical
// arguments. The rows themselves live in bench/bench_commands.cpp, one line per command.
#pragma once

#include <string>
#include <vector>

#include "db/database.h"

namespace kalvix::bench {

struct BenchCommand {
  const char* name;  // the registered command
  // Its JSON arguments. "{key}" stands for a value read from the database by the placeholder of
  // that key (bench_placeholders), e.g. "{patientId}" for the patient with the most visits.
  const char* args;
  // Timed runs; 0 takes the runner's default. Whole-table work (exports) takes a few.
  int runs = 0;
  // The command opens a save dialog; the runner answers it with a scratch file.
  bool saves_file = false;
  // The command reads what a reports computer holds (the mirrored feeds and trails): the runner
  // times it on the reports computer's file (generate --mirror-out).
  bool on_mirror = false;
};

struct Placeholder {
  const char* key;
  const char* sql;  // one row, one column
};

const std::vector<BenchCommand>& bench_commands();
const std::vector<Placeholder>& bench_placeholders();

// The arguments with every "{key}" replaced by its placeholder's value, as JSON text (a string
// value is written quoted when the placeholder stands alone inside quotes, as in "{patientId}").
// Throws std::runtime_error naming an unknown key or a placeholder query without a row.
std::string fill_placeholders(const std::string& args, db::Connection& conn);

}  // namespace kalvix::bench
