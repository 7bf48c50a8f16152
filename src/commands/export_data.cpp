#include "commands/export_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>

#include "app/app.h"
#include "app/command.h"
#include "store/table_export.h"
#include "support/csv.h"
#include "support/files.h"
#include "support/time.h"

namespace kalvix::commands {

namespace fs = std::filesystem;
using app::CommandError;
using app::Json;

const std::vector<ExportDataset>& export_datasets() {
  static const std::vector<ExportDataset> kDatasets = {
      {"reception", "patients", "patients", "patients"},
      {"reception", "doctors", "doctors", "doctors"},
      {"reception", "op_visits", "op_visits", "op_visits"},
      {"reception", "ip_admissions", "ip_admissions", "ip_admissions"},
      {"reception", "discharge_summaries", "discharge_summaries", "discharge_summaries"},
      {"reception", "invoices", "invoices", "invoices"},
      {"reception", "invoice_items", "invoice_items", "invoice_items"},
      {"reception", "invoice_payments", "invoice_payments", "invoice_payments"},
      {"pharmacy", "suppliers", "suppliers", "suppliers"},
      {"pharmacy", "products", "products", "products"},
      {"pharmacy", "purchases", "purchases", "purchases"},
      {"pharmacy", "purchase_items", "purchase_items", "purchase_items"},
      {"pharmacy", "purchase_payments", "purchase_payments", "purchase_payments"},
      {"pharmacy", "purchase_returns", "purchase_returns", "purchase_returns"},
      {"pharmacy", "purchase_return_items", "purchase_return_items", "purchase_return_items"},
      {"pharmacy", "supplier_credits", "supplier_credits", "supplier_credits"},
      {"pharmacy", "supplier_credit_applications", "supplier_credit_applications",
       "supplier_credit_applications"},
      {"pharmacy", "supplier_credit_refunds", "supplier_credit_refunds", "supplier_credit_refunds"},
      {"pharmacy", "storage_locations", "storage_locations", "storage_locations"},
      {"pharmacy", "supplier_orders", "supplier_orders", "supplier_orders"},
      {"pharmacy", "sales", "sales", "sales"},
      {"pharmacy", "sale_items", "sale_items", "sale_items"},
      {"pharmacy", "sale_payments", "sale_payments", "sale_payments"},
      {"pharmacy", "sale_returns", "sale_returns", "sale_returns"},
      {"pharmacy", "sale_return_items", "sale_return_items", "sale_return_items"},
      {"lab", "lab_test_templates", "lab_test_templates", "lab_test_templates"},
      {"lab", "lab_test_template_fields", "lab_test_template_fields", "lab_test_template_fields"},
      {"lab", "lab_reports", "lab_reports", "lab_reports"},
      {"lab", "lab_report_fields", "lab_report_fields", "lab_report_fields"},
      {"lab", "invoices", "lab_invoices", "invoices"},
      {"lab", "invoice_items", "lab_invoice_items", "invoice_items"},
      {"lab", "invoice_payments", "lab_invoice_payments", "invoice_payments"},
      {"lab", "xray_test_templates", "xray_test_templates", "xray_test_templates"},
      {"lab", "xray_orders", "xray_orders", "xray_orders"},
      {"lab", "xray_invoices", "xray_invoices", "invoices"},
      {"lab", "xray_invoice_items", "xray_invoice_items", "invoice_items"},
      {"lab", "xray_invoice_payments", "xray_invoice_payments", "invoice_payments"},
      {"lab", "usg_test_templates", "usg_test_templates", "usg_test_templates"},
      {"lab", "usg_orders", "usg_orders", "usg_orders"},
      {"lab", "usg_invoices", "usg_invoices", "invoices"},
      {"lab", "usg_invoice_items", "usg_invoice_items", "invoice_items"},
      {"lab", "usg_invoice_payments", "usg_invoice_payments", "invoice_payments"},
  };
  return kDatasets;
}

namespace {

std::string suggested_file_name(std::string_view stem) {
  return std::string(stem) + "_" +
         support::format_utc(std::chrono::system_clock::now(), "%Y%m%d_%H%M%S") + ".csv";
}

Json export_module_dataset(app::CommandContext& ctx) {
  std::string module = app::trimmed_ascii(ctx.str("moduleName"));
  std::string dataset_id = app::trimmed_ascii(ctx.str("datasetId"));
  // Where there is no save dialog (the browser mode), the page asks for the path and sends it.
  std::optional<std::string> destination = ctx.opt_path_text("destinationPath");
  const ExportDataset* entry = nullptr;
  for (const ExportDataset& d : export_datasets()) {
    if (d.module == module && d.dataset_id == dataset_id) {
      entry = &d;
      break;
    }
  }
  if (!entry) throw CommandError("This export is not available for the current module");

  std::vector<std::string> columns;
  try {
    auto conn = ctx.pool().acquire();
    columns = store::load_table_columns(*conn, entry->table);
  } catch (const db::DbError& e) {
    throw CommandError(e.what());
  }
  if (columns.empty()) throw CommandError("Nothing to export from this dataset");

  std::string file_name = suggested_file_name(entry->file_stem);
  std::optional<std::string> chosen = destination;
  if (!chosen) {
    fs::path dir = default_exports_dir(ctx.app());
    platform::FileDialogOptions options;
    options.default_path = dir / file_name;
    options.filters.push_back({"CSV", {"csv"}});
    chosen = ctx.app().host().save_file_dialog(options);
  }
  if (!chosen) {
    Json out = Json::object();
    out["cancelled"] = true;
    out["path"] = nullptr;
    out["fileName"] = nullptr;
    out["rowCount"] = 0;
    return out;
  }
  if (chosen->empty()) {
    throw CommandError("Failed to resolve the selected file path: the dialog returned no path");
  }

  // Rows stream from one read transaction (one snapshot of the table) into the file through a
  // fixed buffer, so memory stays flat whatever the table's size. The file is written beside
  // the target and renamed into place only when whole: a failure half-way never leaves a
  // truncated export over an earlier file of the same name.
  constexpr std::size_t kChunk = 1 << 20;
  std::size_t row_count = 0;
  try {
    support::AtomicFileWriter file(fs::path(*chosen), 0644);
    std::string head;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) head += ',';
      support::append_csv_text(head, columns[i]);
    }
    head += '\n';
    // Rows are written into the buffer through a pointer, with room for the row's worst case
    // (every byte a quote) made first: appending to a string field by field checked its room at
    // every byte and every comma, for millions of rows.
    std::string buf(kChunk + head.size(), '\0');
    std::memcpy(buf.data(), head.data(), head.size());
    char* out = buf.data() + head.size();
    {
      auto conn = ctx.pool().acquire();
      db::Transaction read(*conn, db::Transaction::Mode::Deferred);
      row_count = store::for_each_export_row(
          *conn, entry->table, columns, [&](const std::vector<store::ExportField>& fields) {
            std::size_t room = fields.size() + 1;
            for (const store::ExportField& f : fields) room += support::csv_room(f.text.size());
            auto used = static_cast<std::size_t>(out - buf.data());
            if (buf.size() - used < room) {
              file.write(std::string_view(buf.data(), used));
              if (buf.size() < room) buf.resize(room);
              out = buf.data();
            }
            for (std::size_t i = 0; i < fields.size(); ++i) {
              if (i) *out++ = ',';
              const store::ExportField& f = fields[i];
              if (f.stored_as_text) {
                out = support::put_csv_text(out, f.text);
              } else {
                // Numbers stay numbers (a refund is -500.0).
                out = support::put_csv_field(out, f.text);
              }
            }
            *out++ = '\n';
          });
    }
    file.write(std::string_view(buf.data(), static_cast<std::size_t>(out - buf.data())));
    file.commit();
  } catch (const db::DbError& e) {
    throw CommandError(e.what());
  } catch (const support::FileError& e) {
    throw CommandError(e.what());
  }

  Json out = Json::object();
  out["cancelled"] = false;
  out["path"] = *chosen;
  out["fileName"] = file_name;
  out["rowCount"] = row_count;
  return out;
}

}  // namespace

std::string escape_csv(std::string_view value) {
  std::string out;
  support::append_csv_field(out, value);
  return out;
}

fs::path default_exports_dir(app::App& app) {
  std::optional<fs::path> data = app.host().app_data_dir();
  if (!data) throw CommandError("The application data directory could not be determined.");
  fs::path dir = *data / "exports";
  // The directory is known; a folder that cannot be made is reported in the system's words.
  try {
    support::create_private_dirs(dir);
  } catch (const support::FileError& e) {
    throw CommandError(e.what());
  }
  return dir;
}

void register_export_commands(app::Registry& registry) {
  registry.add_pooled("export_module_dataset", export_module_dataset);
}

}  // namespace kalvix::commands
