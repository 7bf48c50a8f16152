// CSV export of a module's business tables to a file the user picks in the save dialog.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/registry.h"
#include "db/database.h"

namespace kalvix::app {
class App;
}

namespace kalvix::commands {

struct ExportDataset {
  std::string_view module;
  std::string_view dataset_id;
  std::string_view file_stem;
  std::string_view table;  // a fixed table name of this program, never user input
};

// The 42 datasets offered per module; the reports module has none.
const std::vector<ExportDataset>& export_datasets();

// A value for one CSV field: quoted (inner quotes doubled) only when it holds a comma, a double
// quote, a line feed or a carriage return. The export writes stored text through
// support::append_csv_text, which also guards formula-looking text.
std::string escape_csv(std::string_view value);

// <app data dir>/exports, created.
std::filesystem::path default_exports_dir(app::App& app);

// export_module_dataset.
void register_export_commands(app::Registry& registry);

}  // namespace kalvix::commands
