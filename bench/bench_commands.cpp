// The benchmark table. To hold a new command to the ten-year targets, add one line to
// bench_commands() with typical arguments (and, when it needs an id or a date, a placeholder
// below). kalvix-bench times it and the query-plan test checks every statement it runs.
#include "bench/bench_commands.h"

#include <map>
#include <stdexcept>

namespace kalvix::bench {

const std::vector<BenchCommand>& bench_commands() {
  static const std::vector<BenchCommand> kCommands = {
      // Application frame and data store.
      {"get_enabled_modules", "{}"},
      {"list_database_backups", "{}"},
      {"export_module_dataset", R"({"moduleName": "pharmacy", "datasetId": "sale_items"})", 5,
       true},
      {"export_module_dataset", R"({"moduleName": "reception", "datasetId": "patients"})", 20,
       true},
  };
  return kCommands;
}

const std::vector<Placeholder>& bench_placeholders() {
  static const std::vector<Placeholder> kPlaceholders = {
      // The patient with the longest history: the slowest patient page.
      {"patientId",
       "SELECT patient_id FROM op_visits GROUP BY patient_id ORDER BY COUNT(*) DESC, patient_id "
       "LIMIT 1"},
      {"patientMrn",
       "SELECT mrn FROM patients WHERE id = (SELECT patient_id FROM op_visits GROUP BY patient_id "
       "ORDER BY COUNT(*) DESC, patient_id LIMIT 1)"},
      {"patientNamePart", "SELECT substr(name, 1, 4) FROM patients ORDER BY created_at DESC LIMIT 1"},
      {"phonePart", "SELECT substr(phone, 1, 5) FROM patients ORDER BY created_at DESC LIMIT 1"},
      {"visitId", "SELECT id FROM op_visits ORDER BY visit_date DESC LIMIT 1"},
      {"admissionId", "SELECT id FROM ip_admissions ORDER BY admitted_at DESC LIMIT 1"},
      {"invoiceId", "SELECT id FROM invoices ORDER BY invoice_date DESC LIMIT 1"},
      {"labOrderGroupId",
       "SELECT order_group_id FROM lab_reports ORDER BY created_at DESC LIMIT 1"},
      {"labReportId", "SELECT id FROM lab_reports ORDER BY created_at DESC LIMIT 1"},
      {"saleId", "SELECT id FROM sales ORDER BY bill_date DESC LIMIT 1"},
      {"purchaseId", "SELECT id FROM purchases ORDER BY created_at DESC LIMIT 1"},
      {"supplierId",
       "SELECT supplier_id FROM purchases WHERE supplier_id IS NOT NULL GROUP BY supplier_id "
       "ORDER BY COUNT(*) DESC LIMIT 1"},
      // The best seller: the product with the most batches and sale lines.
      {"productId",
       "SELECT product_id FROM purchase_items GROUP BY product_id ORDER BY COUNT(*) DESC LIMIT 1"},
      {"productNamePart",
       "SELECT substr(name, 1, 4) FROM products WHERE id = (SELECT product_id FROM purchase_items "
       "GROUP BY product_id ORDER BY COUNT(*) DESC LIMIT 1)"},
      {"today", "SELECT date(max(visit_date)) FROM op_visits"},
      {"monthStart", "SELECT date(max(visit_date), 'start of month') FROM op_visits"},
      {"month", "SELECT strftime('%Y-%m', max(visit_date)) FROM op_visits"},
      {"yearAgo", "SELECT date(max(visit_date), '-1 year') FROM op_visits"},
  };
  return kPlaceholders;
}

std::string fill_placeholders(const std::string& args, db::Connection& conn) {
  static std::map<std::string, std::string> cache;
  static std::string cached_db;
  std::string db_name = sqlite3_db_filename(conn.handle(), "main");
  if (db_name != cached_db) {
    cache.clear();
    cached_db = db_name;
  }
  std::string out;
  std::size_t pos = 0;
  while (pos < args.size()) {
    std::size_t open = args.find('{', pos);
    if (open == std::string::npos) break;
    std::size_t close = args.find('}', open);
    std::string key = close == std::string::npos ? "" : args.substr(open + 1, close - open - 1);
    bool is_key = !key.empty() && key.find_first_of("\" :,{") == std::string::npos;
    if (!is_key) {
      out += args.substr(pos, open + 1 - pos);
      pos = open + 1;
      continue;
    }
    auto hit = cache.find(key);
    if (hit == cache.end()) {
      const Placeholder* ph = nullptr;
      for (const Placeholder& p : bench_placeholders()) {
        if (key == p.key) ph = &p;
      }
      if (!ph) throw std::runtime_error("unknown placeholder {" + key + "}");
      auto row = conn.fetch_optional(ph->sql);
      if (!row || (*row)[0].is_null()) {
        throw std::runtime_error("no value for placeholder {" + key + "} in this database");
      }
      hit = cache.emplace(key, (*row)[0].as_text()).first;
    }
    out += args.substr(pos, open - pos);
    out += hit->second;
    pos = close + 1;
  }
  out += args.substr(pos);
  return out;
}

}  // namespace kalvix::bench
