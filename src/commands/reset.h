// Reset of local data: empties every business table in one transaction while keeping the
// module users, enabled modules, migrations, drug-reference list and test catalogues, and the
// counters that MRNs and document numbers are drawn from.
#pragma once

#include <cstdint>

#include "app/registry.h"
#include "db/pool.h"

namespace kalvix::commands {

struct ResetLocalDataResult {
  std::uint64_t tables_reset = 0;
  std::uint64_t rows_removed = 0;
};

// Throws app::CommandError with the text of the first failing step.
ResetLocalDataResult reset_local_data_from_pool(db::Pool& pool);

// reset_local_data.
void register_reset_commands(app::Registry& registry);

}  // namespace kalvix::commands
