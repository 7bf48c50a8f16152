#include "commands/export_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/chosen_file.h"
#include "app/command.h"
#include "commands/chosen_paths.h"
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

// The time on the computer's own clock, so that an export made at 01:00 in India is named
// with that day, not the UTC day before.
std::string suggested_file_name(std::string_view stem) {
  return std::string(stem) + "_" +
         support::format_local(std::chrono::system_clock::now(), "%Y%m%d_%H%M%S") + ".csv";
}

constexpr std::size_t kBatchBytes = 1 << 20;

// Writes batches of exported rows as CSV lines into the file, on a thread of its own, in the
// order they are handed over. At most a few batches wait, so memory stays flat.
class CsvWriter {
 public:
  CsvWriter(support::AtomicFileWriter& file, std::size_t columns, const std::string& head)
      : file_(file), columns_(columns), buf_(kChunk + head.size(), '\0') {
    std::memcpy(buf_.data(), head.data(), head.size());
    out_ = buf_.data() + head.size();
    thread_ = std::thread([this] { run(); });
  }
  // A reading that failed stops the writer; the file is then never committed.
  ~CsvWriter() { stop(); }
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

  // Takes the rows of `full`, leaving it an emptied batch to fill next. Throws what the writer
  // failed with (a full disk), so the reading stops.
  void hand(store::ExportBatch& full) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return waiting_.size() < kWaiting || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    waiting_.push_back(std::move(full));
    full = {};
    if (!spare_.empty()) {
      full = std::move(spare_.back());
      spare_.pop_back();
    }
    work_.notify_one();
  }
  // Writes what is left; throws what the writer failed with.
  void finish() {
    stop();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  static constexpr std::size_t kWaiting = 4;

  void stop() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    try {
      for (;;) {
        store::ExportBatch batch;
        {
          std::unique_lock lock(mu_);
          work_.wait(lock, [&] { return !waiting_.empty() || done_; });
          if (waiting_.empty()) break;
          batch = std::move(waiting_.front());
          waiting_.pop_front();
        }
        room_.notify_one();
        write_rows(batch);
        batch.used = 0;
        batch.rows = 0;
        std::lock_guard lock(mu_);
        spare_.push_back(std::move(batch));
      }
      file_.write(std::string_view(buf_.data(), static_cast<std::size_t>(out_ - buf_.data())));
    } catch (...) {
      std::lock_guard lock(mu_);
      failure_ = std::current_exception();
    }
    room_.notify_all();
  }

  // Room for `n` more bytes in the chunk, sending the chunk to the file when full.
  void room(std::size_t n) {
    auto used = static_cast<std::size_t>(out_ - buf_.data());
    if (buf_.size() - used >= n) return;
    file_.write(std::string_view(buf_.data(), used));
    if (buf_.size() < n) buf_.resize(n);
    out_ = buf_.data();
  }

  void write_rows(const store::ExportBatch& batch) {
    const char* p = batch.bytes.data();
    for (std::size_t r = 0; r < batch.rows; ++r) {
      for (std::size_t i = 0; i < columns_; ++i) {
        const char tag = *p++;
        if (tag == store::kExportText) {
          std::uint32_t len;
          std::memcpy(&len, p, 4);
          const std::string_view text(p + 4, len);
          p += 4 + len;
          room(support::csv_room(len) + 1);
          if (i) *out_++ = ',';
          out_ = support::put_csv_text(out_, text);
          continue;
        }
        room(store::kRealTextRoom + 1);
        if (i) *out_++ = ',';
        if (tag == store::kExportInteger) {
          std::int64_t v;
          std::memcpy(&v, p, 8);
          p += 8;
          out_ = std::to_chars(out_, out_ + store::kRealTextRoom, v).ptr;
        } else if (tag == store::kExportReal) {
          // Numbers stay numbers (a refund is -500.0).
          double v;
          std::memcpy(&v, p, 8);
          p += 8;
          out_ += store::real_as_any_sqlite_text(v, out_);
        }
      }
      room(1);
      *out_++ = '\n';
    }
  }

  support::AtomicFileWriter& file_;
  const std::size_t columns_;
  std::string buf_;
  char* out_ = nullptr;
  std::mutex mu_;
  std::condition_variable work_, room_;
  std::deque<store::ExportBatch> waiting_;
  std::vector<store::ExportBatch> spare_;
  bool done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

Json export_module_dataset(app::CommandContext& ctx) {
  std::string module = app::trimmed_ascii(ctx.str("moduleName"));
  std::string dataset_id = app::trimmed_ascii(ctx.str("datasetId"));
  // Where there is no save dialog (the browser mode), the page asks for the path and sends it.
  std::optional<std::string> destination = opt_full_path_arg(
      ctx, "destinationPath", "The export must be saved to a full path, starting with /.");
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
  // A file of the chosen name is replaced only when the user said so: the save dialog asks
  // before it answers such a name, the page's path field asks and then sends replaceExisting.
  bool replace_existing = ctx.opt_bool("replaceExisting").value_or(false);
  if (!chosen) {
    fs::path dir = default_exports_dir(ctx.app());
    platform::FileDialogOptions options;
    options.default_path = dir / file_name;
    options.filters.push_back({"CSV", {"csv"}});
    chosen = ctx.app().host().save_file_dialog(options);
    replace_existing = true;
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
  const fs::path target(*chosen);
  app::ChosenFileRules rules;
  rules.existing = replace_existing ? app::ChosenFileRules::Existing::Replace
                                    : app::ChosenFileRules::Existing::Keep;
  rules.taken = "A file named " + chosen_file_name(target) +
                " already exists and was left as it is. Choose another name, or confirm that it "
                "should be replaced.";
  rules.folder = chosen_file_name(target) + " is a folder. Choose a name for the file.";
  rules.not_written = "The export was not written into the chosen folder. Try again.";
  rules.file_mode = 0644;

  // Rows stream from one read transaction (one snapshot of the table) into the file in batches,
  // so memory stays flat whatever the table's size. This thread reads; a second one writes the
  // CSV text and the file beside it, so a table of millions of rows takes little more than its
  // reading. The file is written beside the target, in the folder held open since it was
  // checked, through its descriptor, and renamed into place there only when whole and still the
  // file written (ChosenFile): a failure half-way never leaves a truncated export over an
  // earlier file of the same name, and the rename takes the place of the name itself, never
  // writing through a link at it.
  std::size_t row_count = 0;
  try {
    app::ChosenFile file(ctx.app().database_path(), target, std::move(rules));
    support::AtomicFileWriter& out = file.begin();
    std::string head;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) head += ',';
      support::append_csv_text(head, columns[i]);
    }
    head += '\n';
    CsvWriter writer(out, columns.size(), head);
    {
      auto conn = ctx.pool().acquire();
      db::Transaction read(*conn, db::Transaction::Mode::Deferred);
      row_count =
          store::for_each_export_batch(*conn, entry->table, columns, kBatchBytes,
                                       [&](store::ExportBatch& full) { writer.hand(full); });
    }
    writer.finish();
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
  registry.add_pooled_long("export_module_dataset", export_module_dataset);
}

}  // namespace kalvix::commands
