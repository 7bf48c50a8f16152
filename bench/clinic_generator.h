// A busy clinic's history, written into a new database file: the program's own schema and seed
// data, then years of patients, visits, admissions, bills, diagnostics, pharmacy sales and
// purchases, with every invariant the commands keep (document numbers in sequence per month,
// totals equal to their lines, payments within totals, stock equal to its movements).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kalvix::bench {

// Raised whenever a change makes the generator write different data, so cached files are remade.
inline constexpr int kGeneratorVersion = 5;

struct GenerateOptions {
  std::filesystem::path out;  // must not exist yet
  int years = 10;
  std::uint64_t seed = 1;
  // The last day of the history, "YYYY-MM-DD"; empty means today (UTC). The same seed and end
  // date give the same file.
  std::string end_date;
  // When set, also write a reports installation's database there (it must not exist yet): its
  // mirror tables hold this clinic's report feeds and audit trail as the reports computer of
  // such a site holds them. The clinic's own file keeps its mirror tables empty, as a clinic's
  // is.
  std::filesystem::path mirror_out;
  // One line per step (rows per table); none when empty.
  std::function<void(const std::string&)> progress;
};

struct GenerateSummary {
  std::vector<std::pair<std::string, std::int64_t>> rows;  // table, rows written
  double seconds = 0;
};

// Writes the database at options.out. Throws std::runtime_error with a readable text; a failure
// leaves no file at options.out.
GenerateSummary generate_clinic_database(const GenerateOptions& options);

}  // namespace kalvix::bench
