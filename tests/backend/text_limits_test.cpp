// One rule for every stored text: a name (and an id, a code or a date sent with it) is held to
// 200 characters, a note to 1,000 and a clinical narrative to 10,000, on every command that
// stores it, with one sentence ("{what} is longer than {n} characters") and nothing written; and
// none holds a control character but a tab, or line breaks where lines are held ("{what}
// contains ..."). The imports hold their cells to the same rule as the forms.
//
// The sweep goes through the whole registry, so that a command added later cannot escape it:
// every command that writes is sent realistic arguments (those of the clinic stream, or its own
// below), and each text among them in turn (each string, and each null that may be one) is sent
// longer than any kind allows, and then holding a NUL. The command must refuse it, or store
// nothing of it, in the records or in a file beside them. A refusal in the rule's words must
// leave every table's rows as they were, and must name the limit the table of typed texts below
// gives for that argument; one character past the limit is refused with the same sentence, and
// a text of exactly the limit, counted in characters, is never refused for its length. The table
// and what the sweep finds must agree both ways.
#include "support/text_limits.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "clinic_stream.h"
#include "test_app.h"

namespace {

using kalvix::support::max_chars;
using kalvix::support::TextKind;
using kalvix::testing::Json;
using kalvix::testing::TestApp;

constexpr TextKind kName = TextKind::name;
constexpr TextKind kNote = TextKind::note;
constexpr TextKind kNarrative = TextKind::narrative;

// Where a text sits in a command's arguments: "key", "object.key", "list[].key" (its first
// element), "list[]" (the first text of a list of texts).
using Path = std::string;

struct Typed {
  std::string command;
  Path path;
  TextKind kind;
};

// Every typed text the commands store, with its kind.
const std::vector<Typed> kTypedTexts = {
    // Reception and registered data.
    {"save_patient", "name", kName},
    {"save_patient", "legalName", kName},
    {"save_patient", "phone", kName},
    {"save_patient", "abhaId", kName},
    {"save_patient", "address", kNote},
    {"register_op_visit", "doctorName", kName},
    {"register_op_visit", "department", kName},
    {"register_op_visit", "serviceDescription", kName},
    {"register_op_visit", "notes", kNote},
    {"cancel_op_visit", "reason", kNote},
    {"admit_patient", "ward", kName},
    {"admit_patient", "bedNumber", kName},
    {"admit_patient", "admittingDoctor", kName},
    {"admit_patient", "reason", kNote},
    {"save_discharge_summary", "diagnosis", kNote},
    {"save_discharge_summary", "clinicalCourse", kNarrative},
    {"save_discharge_summary", "conditionNote", kNote},
    {"save_discharge_summary", "medications", kNarrative},
    {"save_discharge_summary", "followUpInstructions", kNarrative},
    {"save_discharge_summary", "dischargingDoctor", kName},
    {"save_discharge_summary", "followUpDate", kName},
    {"finalize_discharge_summary", "diagnosis", kNote},
    {"finalize_discharge_summary", "clinicalCourse", kNarrative},
    {"finalize_discharge_summary", "conditionNote", kNote},
    {"finalize_discharge_summary", "medications", kNarrative},
    {"finalize_discharge_summary", "followUpInstructions", kNarrative},
    {"finalize_discharge_summary", "dischargingDoctor", kName},
    {"finalize_discharge_summary", "followUpDate", kName},
    {"save_doctor", "name", kName},
    {"save_doctor", "registrationNumber", kName},
    {"save_doctor", "phone", kName},
    {"save_doctor", "degree", kName},
    {"save_speciality_lookup", "name", kName},
    {"save_designation_lookup", "name", kName},
    {"save_medical_council_lookup", "name", kName},
    {"save_local_doctor_name", "name", kName},
    // Billing.
    {"create_invoice", "items[].description", kName},
    {"create_invoice", "sourceId", kName},
    {"settle_invoice_payment", "paymentMode", kName},
    {"settle_invoice_payment", "referenceNumber", kName},
    {"record_invoice_payment", "paymentMode", kName},
    {"record_invoice_payment", "referenceNumber", kName},
    {"save_billing_draft", "items[].description", kName},
    {"save_billing_draft", "sourceId", kName},
    // Diagnostics.
    {"create_lab_template", "name", kName},
    {"create_lab_template", "category", kName},
    {"create_lab_template", "fields[].fieldName", kName},
    {"create_lab_template", "fields[].unit", kName},
    {"create_lab_template", "fields[].referenceRange", kNote},
    {"update_template_field_reference", "referenceRange", kNote},
    {"create_usg_template", "name", kName},
    {"create_usg_template", "category", kName},
    {"create_xray_template", "name", kName},
    {"create_xray_template", "category", kName},
    {"order_lab_reports", "doctorName", kName},
    {"order_lab_reports", "printMrn", kName},
    {"order_lab_report", "doctorName", kName},
    {"order_lab_report", "printMrn", kName},
    {"order_usg_tests", "doctorName", kName},
    {"order_usg_tests", "printMrn", kName},
    {"order_xray_tests", "doctorName", kName},
    {"order_xray_tests", "printMrn", kName},
    {"save_lab_report_fields", "fields[].value", kNote},
    {"save_lab_report_fields", "fields[].referenceRange", kNote},
    {"save_lab_report_notes", "notes", kNarrative},
    // Pharmacy catalogue, supplier orders, dispense links.
    {"save_product_catalog", "name", kName},
    {"save_product_catalog", "itemType", kName},
    {"save_product_catalog", "manufacturerName", kName},
    {"save_product_catalog", "hsnCode", kName},
    {"save_product_catalog", "drugSchedule", kName},
    {"save_product_catalog", "classificationName", kName},
    {"save_product_catalog", "moleculeName", kName},
    {"save_product_catalog", "compositionStrength", kName},
    {"log_supplier_dispatch", "input.supplierName", kName},
    {"log_supplier_dispatch", "input.supplierContactNumber", kName},
    {"log_supplier_dispatch", "input.supplierContactPerson", kName},
    {"log_supplier_dispatch", "input.patientName", kName},
    {"log_supplier_dispatch", "input.patientPhone", kName},
    {"log_supplier_dispatch", "input.notes", kNote},
    {"log_supplier_dispatch", "input.orderType", kName},
    {"log_supplier_dispatch", "input.communicationMode", kName},
    {"log_supplier_dispatch", "input.informedByUserId", kName},
    {"log_supplier_dispatch", "input.contactedAt", kName},
    {"log_supplier_dispatch", "input.estimatedDeliveryDate", kName},
    {"link_pharmacy_dispense", "pharmacySaleReference", kName},
    {"link_pharmacy_dispense", "notes", kNote},
    {"link_pharmacy_dispense", "sourceId", kName},
    // Pharmacy sales.
    {"save_sale", "mrnOverride", kName},
    {"save_sale", "doctorName", kName},
    {"save_sale", "payments[].payerName", kName},
    {"save_sale", "payments[].referenceNumber", kName},
    {"save_sale", "createdBy", kName},
    {"save_sale_return", "remarks", kNote},
    {"save_sale_return", "refundReference", kName},
    {"save_sale_return", "createdBy", kName},
    {"void_sale", "voidReason", kNote},
    {"save_pos_session_draft", "sessionId", kName},
    {"save_pos_session_draft", "patientId", kName},
    {"save_pos_session_draft", "doctorId", kName},
    {"save_pos_session_draft", "doctorName", kName},
    {"save_pos_session_draft", "paymentModeId", kName},
    {"save_pos_session_draft", "paymentAmount", kName},
    {"save_pos_session_draft", "paymentReference", kName},
    {"save_pos_session_draft", "items[].batchId", kName},
    {"save_pos_session_draft", "items[].productId", kName},
    {"save_pos_session_draft", "items[].productName", kName},
    {"save_pos_session_draft", "items[].batchNumber", kName},
    {"save_pos_session_draft", "items[].expiry", kName},
    // Procurement and inventory.
    {"save_supplier", "name", kName},
    {"save_supplier", "phone", kName},
    {"save_supplier", "address", kNote},
    {"quick_create_product_for_grn", "input.name", kName},
    {"quick_create_product_for_grn", "input.hsnCode", kName},
    {"save_purchase", "invoiceNumber", kName},
    {"save_purchase", "notes", kNote},
    {"save_purchase", "items[].batchNumber", kName},
    {"save_purchase", "createdBy", kName},
    {"void_purchase", "voidedBy", kName},
    {"record_supplier_payment", "paymentModeId", kName},
    {"record_supplier_payment", "referenceNumber", kName},
    {"record_supplier_payment", "notes", kNote},
    {"record_supplier_payment", "userId", kName},
    {"apply_credit_to_purchase", "settledBy", kName},
    {"record_credit_cash_refund", "notes", kNote},
    {"record_credit_cash_refund", "settledBy", kName},
    {"save_purchase_return", "remarks", kNote},
    {"save_purchase_return", "createdBy", kName},
    {"adjust_batch_stock", "reason", kNote},
    {"adjust_batch_stock", "userId", kName},
    {"expire_batch_stock", "reason", kNote},
    {"expire_batch_stock", "userId", kName},
    {"update_batch_sale_price", "reason", kNote},
    {"update_batch_sale_price", "userId", kName},
    {"update_batch_storage_location", "reason", kNote},
    {"update_batch_storage_location", "userId", kName},
    // Report sync.
    {"save_report_sync_source", "sourceUrl", kName},
    // The licence agreement's record, a file beside the database.
    {"record_eula_acceptance", "eulaVersion", kName},
};

// Commands that write and are not sent here, and why.
const std::map<std::string, const char*> kNotSent = {
    {"update_check", "reaches the update server"},
    {"update_download", "reaches the update server"},
    {"update_install", "reaches the update server"},
    {"sync_lan_now", "reaches the reception host"},
    {"test_report_sync_source", "reaches a report source"},
    {"sync_report_source_now", "reaches a report source"},
    {"sync_all_report_sources", "reaches the report sources"},
    {"install_tailscale", "runs the Tailscale installer"},
    {"save_lan_sync_config", "starts the sync servers (its host URL is held in its own test)"},
    {"reset_local_data", "empties the records the sweep works on"},
    {"import_opening_stock_csv",
     "runs only before any batch exists (its cells and its file's name are held in its own "
     "test)"},
    {"restore_database_backup", "replaces the records (takes a file path)"},
    {"run_database_backup", "takes a file path"},
    {"export_module_dataset", "takes a file path and a dataset from a list"},
    {"retry_database_connection", "takes no text"},
    {"print_current_window", "takes no text"},
    {"setup_installation_modules", "takes module names from a fixed list"},
    {"enable_additional_module", "takes a module name from a fixed list"},
    {"disable_module", "takes a module name from a fixed list"},
    {"login", "takes a module name from a fixed list"},
    {"clear_pos_session_draft", "takes no text"},
    {"delete_supplier", "takes an id"},
    {"delete_supplier_order", "takes an id"},
    {"delete_lab_template", "takes an id"},
    {"reorder_lab_template_fields", "takes ids"},
    {"update_lab_template_price", "takes an id and a price"},
    {"update_usg_template_price", "takes an id and a price"},
    {"update_xray_template_price", "takes an id and a price"},
    {"rebill_diagnostic_order", "takes an id"},
};

bool is_read(const std::string& name) {
  for (const char* p : {"get_", "list_", "search_", "find_", "lookup_", "preview_", "resolve_"}) {
    if (name.rfind(p, 0) == 0) return true;
  }
  return false;
}

// ---- Paths ----------------------------------------------------------------------------------

// Every string and null in the arguments (the first element of each list).
void text_paths(const Json& v, const Path& at, std::vector<Path>& out) {
  if (v.is_string() || v.is_null()) {
    if (!at.empty()) out.push_back(at);
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      text_paths(it.value(), at.empty() ? it.key() : at + "." + it.key(), out);
    }
  } else if (v.is_array() && !v.empty()) {
    text_paths(v[0], at + "[]", out);
  }
}

// The value at a path; with `make`, a missing key at the end is made (null).
Json* at_path(Json& args, const Path& path, bool make) {
  Json* v = &args;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t dot = path.find('.', from);
    std::string part = path.substr(from, dot == Path::npos ? Path::npos : dot - from);
    const bool list = part.size() > 2 && part.ends_with("[]");
    if (list) part.resize(part.size() - 2);
    if (!part.empty()) {
      if (!v->is_object()) return nullptr;
      if (!v->contains(part)) {
        if (!make || list || dot != Path::npos) return nullptr;
        (*v)[part] = nullptr;
      }
      v = &(*v)[part];
    }
    if (list || part.empty()) {
      if (!v->is_array() || v->empty()) return nullptr;
      v = &(*v)[0];
    }
    if (dot == Path::npos) break;
    from = dot + 1;
  }
  return v;
}

// ---- The books ------------------------------------------------------------------------------

std::vector<std::string> table_names(TestApp& app) {
  std::vector<std::string> out;
  for (const auto& row : app.pool().acquire()->fetch_all(
           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
           "ORDER BY name")) {
    out.push_back(row[0].as_text());
  }
  return out;
}

// Rows of every table but the full-text search indexes, whose own tables SQLite merges
// whenever it likes.
std::map<std::string, std::int64_t> row_counts(TestApp& app) {
  std::map<std::string, std::int64_t> out;
  auto conn = app.pool().acquire();
  std::vector<std::string> indexes;
  for (const auto& row :
       conn->fetch_all("SELECT name FROM sqlite_master WHERE sql LIKE 'CREATE VIRTUAL TABLE%'")) {
    indexes.push_back(row[0].as_text());
  }
  const auto is_index = [&](const std::string& t) {
    for (const auto& v : indexes) {
      if (t == v || t.starts_with(v + "_")) return true;
    }
    return false;
  };
  for (const auto& t : table_names(app)) {
    if (is_index(t)) continue;
    out[t] = conn->scalar(fmt::format("SELECT count(*) FROM \"{}\"", t)).as_int();
  }
  return out;
}

// The tables whose row counts differ, with both counts.
std::vector<std::string> changed(const std::map<std::string, std::int64_t>& before,
                                 const std::map<std::string, std::int64_t>& after) {
  std::vector<std::string> out;
  for (const auto& [table, n] : after) {
    const auto it = before.find(table);
    const std::int64_t was = it == before.end() ? 0 : it->second;
    if (was != n) out.push_back(fmt::format("{}: {} -> {}", table, was, n));
  }
  return out;
}

// The tables and columns where `marker` is stored (compared without regard to ASCII case).
std::vector<std::string> where_stored(TestApp& app, const std::string& marker) {
  std::vector<std::string> out;
  auto conn = app.pool().acquire();
  for (const auto& t : table_names(app)) {
    for (const auto& col :
         conn->fetch_all(fmt::format("SELECT name FROM pragma_table_info('{}')", t))) {
      const std::string c = col[0].as_text();
      const auto hit = conn->fetch_optional(
          fmt::format("SELECT 1 FROM \"{}\" WHERE instr(lower(CAST(\"{}\" AS TEXT)), lower(?1)) "
                      "LIMIT 1",
                      t, c),
          {marker});
      if (hit) out.push_back(t + "." + c);
    }
  }
  // And the files the program keeps beside its records (the licence agreement's record).
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app.data_dir(), ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.find(marker) != std::string::npos) out.push_back(entry.path().filename().string());
  }
  return out;
}

// ---- Texts of a given length ----------------------------------------------------------------

// `chars` characters beginning with the marker; the rest two bytes each, so that a limit counted
// in bytes would show.
std::string text_of(const std::string& marker, std::size_t chars) {
  std::string s = marker;
  for (std::size_t n = marker.size(); n < chars; ++n) s += "\xC3\xA9";  // é
  return s;
}

const std::regex kLengthSentence(R"(^(.+) is longer than (\d+) characters$)");
const std::regex kCharacterSentence(
    R"(^(.+) contains (a line break or other )?control character$)");

// ---- Arguments for the writes the clinic stream does not make --------------------------------

std::map<std::string, Json> own_seeds(TestApp& app, const kalvix::sweeps::ClinicStream& stream) {
  const auto& sent = stream.sent();
  const std::string patient = sent.at("admit_patient").back()["patientId"];
  const std::string batch = sent.at("adjust_batch_stock").back()["batchId"];
  const std::string field =
      app.invoke("get_lab_template", {{"templateId", "lab_tmpl_cbc"}})["fields"][0]["id"];
  const auto lookup = [](const char* name) {
    return Json{{"organizationId", "single-org"}, {"name", name}, {"createdBy", "single-user"}};
  };
  return {
      {"create_lab_template",
       {{"name", "Serum probe"},
        {"category", "Biochemistry"},
        {"defaultPrice", 250},
        {"fields",
         {{{"fieldName", "Level"},
           {"unit", "mg/dL"},
           {"referenceRange", "1-2"},
           {"fieldType", "numeric"}}}}}},
      {"create_usg_template",
       {{"name", "Probe study"}, {"category", "Abdomen"}, {"defaultPrice", 800}}},
      {"create_xray_template",
       {{"name", "Probe view"}, {"category", "Chest"}, {"defaultPrice", 400}}},
      {"update_template_field_reference", {{"fieldId", field}, {"referenceRange", "13-17"}}},
      {"order_lab_report",
       {{"patientId", patient},
        {"templateId", "lab_tmpl_cbc"},
        {"doctorName", "Dr. Rao"},
        {"printMrn", "P-000001"},
        {"orderDate", nullptr}}},
      {"save_speciality_lookup", lookup("Cardiology")},
      {"save_designation_lookup", lookup("Consultant")},
      {"save_medical_council_lookup", lookup("Tamil Nadu Medical Council")},
      {"save_local_doctor_name", {{"name", "Dr. Iyer"}}},
      {"record_eula_acceptance", {{"eulaVersion", "1.0"}}},
      {"update_batch_storage_location",
       {{"batchId", batch},
        {"storageLocationId", nullptr},
        {"oldStorageLocationLabel", "Rack 1"},
        {"newStorageLocationLabel", "Rack 2"},
        {"userId", "single-user"},
        {"reason", "Moved"}}},
  };
}

// ---- The sweep ------------------------------------------------------------------------------

struct Finding {
  std::string what;  // the sentence's subject
  std::size_t limit = 0;
};

// A clinic's day of records in `app`, and realistic arguments for every command that writes:
// those the clinic stream last sent, or its own below.
std::map<std::string, Json> seeded_clinic(TestApp& app) {
  kalvix::sweeps::ClinicStream stream(46, "t");
  const kalvix::sweeps::Transport local = [&app](const std::string& name, const std::string& args) {
    return app.answer(name, args);
  };
  for (const auto& kind : kalvix::sweeps::ClinicStream::kinds()) stream.step_kind(local, kind);
  for (int i = 0; i < 150; ++i) stream.step(local);
  for (const auto& kind : kalvix::sweeps::ClinicStream::kinds()) stream.step_kind(local, kind);

  std::map<std::string, Json> seeds = own_seeds(app, stream);
  for (const auto& [name, calls] : stream.sent()) {
    if (!seeds.count(name)) seeds[name] = calls.back();
  }
  return seeds;
}

TEST(TextLimits, EveryCommandHoldsEachTypedTextToItsKindAndStoresNoLongerText) {
  TestApp app;
  std::map<std::string, Json> seeds = seeded_clinic(app);
  std::map<std::pair<std::string, Path>, TextKind> expected;
  for (const Typed& t : kTypedTexts) expected[{t.command, t.path}] = t.kind;

  std::map<std::pair<std::string, Path>, Finding> found;
  int marker_number = 0;
  const auto marker = [&] { return fmt::format("LIMITPROBE{}Q", ++marker_number); };
  const auto send = [&](const std::string& name, const Json& args) {
    return app.answer(name, args.dump());
  };

  for (const auto& [name, entry] : app.app().registry().commands()) {
    if (is_read(name) || kNotSent.count(name)) continue;
    auto seed = seeds.find(name);
    if (seed == seeds.end()) {
      ADD_FAILURE() << name << " writes but has no arguments here: give it a seed in own_seeds, or "
                    << "say in kNotSent why it takes no typed text";
      continue;
    }
    Json args = seed->second;
    // Every typed text of the table is sent, also one the seed leaves out.
    for (const Typed& t : kTypedTexts) {
      if (t.command == name) at_path(args, t.path, true);
    }
    std::vector<Path> paths;
    text_paths(args, "", paths);
    for (const Path& path : paths) {
      SCOPED_TRACE(name + " " + path);
      // Longer than any kind allows.
      Json probe = args;
      const std::string m = marker();
      *at_path(probe, path, false) = text_of(m, max_chars(kNarrative) + 1);
      const auto counts = row_counts(app);
      const auto answer = send(name, probe);
      std::smatch sentence;
      if (!answer.ok && std::regex_match(answer.body, sentence, kLengthSentence)) {
        found[{name, path}] = {sentence[1].str(), std::stoul(sentence[2].str())};
        EXPECT_EQ(changed(counts, row_counts(app)), std::vector<std::string>{})
            << "refused, yet rows changed";
      } else {
        const auto stored = where_stored(app, m);
        EXPECT_TRUE(stored.empty())
            << "a text of " << max_chars(kNarrative) + 1 << " characters was stored in "
            << ::testing::PrintToString(stored) << " (answer: " << answer.body.substr(0, 200)
            << "); hold it with within_limit and list it in kTypedTexts";
      }
      // Holding a NUL: refused in the rule's words, or stored nowhere.
      Json nul = args;
      const std::string n = marker();
      *at_path(nul, path, false) = n + "Ravi" + std::string(1, '\0') + "Kumar";
      const auto nul_answer = send(name, nul);
      if (nul_answer.ok || !std::regex_match(nul_answer.body, kCharacterSentence)) {
        const auto stored = where_stored(app, n);
        EXPECT_TRUE(stored.empty())
            << "a text holding a NUL was stored in " << ::testing::PrintToString(stored)
            << " (answer: " << nul_answer.body.substr(0, 200)
            << "); hold it with within_limit and list it in kTypedTexts";
      }
    }
  }

  // What the sweep found is the table, both ways.
  for (const auto& [key, kind] : expected) {
    SCOPED_TRACE(key.first + " " + key.second);
    auto it = found.find(key);
    if (it == found.end()) {
      ADD_FAILURE() << "listed as a typed text, but not refused for its length";
      continue;
    }
    EXPECT_EQ(it->second.limit, max_chars(kind));
  }
  for (const auto& [key, finding] : found) {
    EXPECT_TRUE(expected.count(key)) << key.first << " " << key.second << " is held to "
                                     << finding.limit << " characters: list it in kTypedTexts";
  }

  // The boundary of each: one character past it refused with the same sentence and nothing
  // written; exactly the limit, in characters of two bytes, never refused for its length.
  for (const auto& [key, finding] : found) {
    const auto& [name, path] = key;
    SCOPED_TRACE(name + " " + path);
    Json args = seeds.at(name);
    at_path(args, path, true);
    Json past = args;
    *at_path(past, path, false) = text_of(marker(), finding.limit + 1);
    const auto counts = row_counts(app);
    const auto refused = send(name, past);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body,
              fmt::format("{} is longer than {} characters", finding.what, finding.limit));
    EXPECT_EQ(changed(counts, row_counts(app)), std::vector<std::string>{});
    Json at = args;
    *at_path(at, path, false) = text_of(marker(), finding.limit);
    const auto answer = send(name, at);
    EXPECT_FALSE(!answer.ok && std::regex_match(answer.body, kLengthSentence))
        << "a text of exactly " << finding.limit << " characters was refused: " << answer.body;
  }
}

// ---- The characters ---------------------------------------------------------------------------

// Texts that are not stored as typed, so that a text kept is not found whole: a phone is stored
// as its digits.
const std::set<std::pair<std::string, Path>> kNotStoredAsTyped = {
    {"save_patient", "phone"},
    {"save_supplier", "phone"},
};

// Every typed text of the table, sent holding a control character (a NUL, the other C0 controls,
// DEL, the C1 range), is refused with a sentence that names it as its length sentence does, and
// nothing is written. A tab is kept in any text; line breaks (LF, CR, and the line and paragraph
// separators U+2028 and U+2029) are kept in a text that holds lines (a note, a narrative) and
// refused in a name.
TEST(TextLimits, EveryTypedTextRefusesAControlCharacterAndKeepsTabsAndTheLinesItHolds) {
  TestApp app;
  const std::map<std::string, Json> seeds = seeded_clinic(app);
  int marker_number = 0;
  const auto marker = [&] { return fmt::format("CHARPROBE{}Q", ++marker_number); };
  const auto send = [&](const std::string& name, const Json& args) {
    return app.answer(name, args.dump());
  };
  using Chars = std::vector<std::pair<const char*, std::string>>;
  const Chars controls = {
      {"SOH", "\x01"},        {"backspace", "\b"},    {"vertical tab", "\v"},
      {"form feed", "\f"},    {"escape", "\x1B"},     {"unit separator", "\x1F"},
      {"DEL", "\x7F"},        {"U+0080", "\xC2\x80"}, {"next line (U+0085)", "\xC2\x85"},
      {"U+009F", "\xC2\x9F"},
  };
  const Chars line_breaks = {{"LF", "\n"},
                             {"CR LF", "\r\n"},
                             {"CR", "\r"},
                             {"line separator (U+2028)", "\xE2\x80\xA8"},
                             {"paragraph separator (U+2029)", "\xE2\x80\xA9"}};
  std::map<TextKind, int> stored_whole;

  for (const Typed& t : kTypedTexts) {
    SCOPED_TRACE(t.command + " " + t.path);
    Json args = seeds.at(t.command);
    at_path(args, t.path, true);
    const auto with = [&](const std::string& text) {
      Json a = args;
      *at_path(a, t.path, false) = text;
      return a;
    };
    // The text's name, as its length sentence gives it.
    const auto too_long = send(t.command, with(text_of(marker(), max_chars(t.kind) + 1)));
    std::smatch subject;
    ASSERT_TRUE(!too_long.ok && std::regex_match(too_long.body, subject, kLengthSentence))
        << too_long.body;
    // A note and a narrative hold lines; a name is one line.
    const bool lines = t.kind != kName;
    const std::string refusal =
        subject[1].str() + (lines ? " contains a control character"
                                  : " contains a line break or other control character");

    // "Ravi\0Kumar": refused, nothing written, stored nowhere.
    const std::string nul_marker = marker();
    const auto counts = row_counts(app);
    const auto nul = send(t.command, with(nul_marker + "Ravi" + std::string(1, '\0') + "Kumar"));
    EXPECT_FALSE(nul.ok);
    EXPECT_EQ(nul.body, refusal);
    EXPECT_EQ(changed(counts, row_counts(app)), std::vector<std::string>{});
    EXPECT_EQ(where_stored(app, nul_marker), std::vector<std::string>{});

    Chars refused = controls;
    Chars kept = {{"tab", "\t"}};
    for (const auto& br : line_breaks) {
      (lines ? kept : refused).push_back(br);
    }
    for (const auto& [name, ch] : refused) {
      const auto answer = send(t.command, with(marker() + "first" + ch + "second"));
      EXPECT_FALSE(answer.ok) << name;
      EXPECT_EQ(answer.body, refusal) << name;
    }
    for (const auto& [name, ch] : kept) {
      const std::string mark = marker();
      const std::string text = mark + "first" + ch + "second";
      const auto answer = send(t.command, with(text));
      EXPECT_FALSE(!answer.ok && std::regex_match(answer.body, kCharacterSentence))
          << name << " refused: " << answer.body;
      // Wherever it is stored, it is stored whole: as it is, or within a JSON text (a parked
      // bill's lines, an edit's audit details). An edit that changes nothing stores no reason.
      if (!answer.ok || kNotStoredAsTyped.count({t.command, t.path}) ||
          where_stored(app, mark).empty()) {
        continue;
      }
      const std::string in_json = Json(text).dump();
      EXPECT_TRUE(!where_stored(app, text).empty() ||
                  !where_stored(app, in_json.substr(1, in_json.size() - 2)).empty())
          << name << ": the text was not stored whole";
      ++stored_whole[t.kind];
    }
  }
  // Stored and found whole, texts of every kind.
  for (const TextKind kind : {kName, kNote, kNarrative}) {
    EXPECT_GT(stored_whole[kind], 0) << static_cast<int>(kind);
  }
}

// ---- The imports' cells -----------------------------------------------------------------------

// A patient's texts brought in by the import are held to the patient form's rule: the same text
// in the same field is taken by both or refused by both, in the rule's words. A tab inside a name
// is kept, as the form keeps it; a next-line character (U+0085) or a line separator (U+2028)
// inside one is refused by both; either at the ends is trimmed away by both.
TEST(TextLimits, AnImportedCellIsTakenExactlyWhenTheFormTakesTheSameText) {
  TestApp app;
  struct Field {
    const char* key;  // the same in the form's arguments and the import's row
    TextKind kind;
    std::string before, after;
  };
  const std::vector<Field> fields = {
      {"name", kName, "Ravi", "Kumar"},
      {"legalName", kName, "Ravi", "Kumar"},
      {"phone", kName, "98400", "12345"},
      {"abhaId", kName, "12-3456", "7890"},
      {"address", kNote, "12 Car Street", "Mylapore"},
  };
  struct Cell {
    const char* what;
    std::string inside;  // put between the field's two words
    std::string around;  // put before and after the text
    bool in_name, in_note;
  };
  const std::vector<Cell> cells = {
      {"a space", " ", "", true, true},
      {"a tab", "\t", "", true, true},
      {"a tab around", " ", "\t", true, true},
      {"a NUL", std::string(1, '\0'), "", false, false},
      {"SOH", "\x01", "", false, false},
      {"escape", "\x1B", "", false, false},
      {"DEL", "\x7F", "", false, false},
      {"next line (U+0085)", "\xC2\x85", "", false, false},
      {"next line (U+0085) around", " ", "\xC2\x85", true, true},
      {"U+009F", "\xC2\x9F", "", false, false},
      {"LF", "\n", "", false, true},
      {"CR LF", "\r\n", "", false, true},
      {"line separator (U+2028)", "\xE2\x80\xA8", "", false, true},
      {"paragraph separator (U+2029)", "\xE2\x80\xA9", "", false, true},
      {"line separator (U+2028) around", " ", "\xE2\x80\xA8", true, true},
      {"past a name's length", std::string(max_chars(kName), 'x'), "", false, true},
      {"past a note's length", std::string(max_chars(kNote), 'x'), "", false, false},
  };
  // What a refusal says of the text, without the field's name, which the form and the import
  // word each in their own way ("Patient name", "Name").
  const std::regex rule(
      R"(^.+? (is longer than \d+ characters|contains (a line break or other )?control character)$)");
  const auto said = [&](const std::string& refusal) {
    std::smatch m;
    return std::regex_match(refusal, m, rule) ? m[1].str() : "not the rule's words: " + refusal;
  };
  for (const Field& f : fields) {
    for (const Cell& c : cells) {
      SCOPED_TRACE(std::string(f.key) + " with " + c.what);
      const std::string text = c.around + f.before + c.inside + f.after + c.around;
      const bool taken = f.kind == kName ? c.in_name : c.in_note;
      Json args = {{"id", nullptr}, {"name", "Asha"}, {"phone", "98400"}};
      args[f.key] = text;
      const auto form = app.answer("save_patient", args.dump());
      Json row = args;
      row.erase("id");
      const Json imported =
          app.invoke("import_patients_csv", {{"rows", Json::array({row})}})["rows"][0];
      EXPECT_EQ(form.ok, taken) << form.body;
      EXPECT_EQ(imported["imported"], taken) << imported.dump();
      if (!form.ok && !imported["imported"].get<bool>()) {
        EXPECT_EQ(said(imported["reason"].get<std::string>()), said(form.body));
      }
    }
  }
}

// ---- The limits themselves ------------------------------------------------------------------

// `n` Devanagari letters (three bytes each).
std::string letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "\xE0\xA4\xA8";
  return s;
}

std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A text of exactly its kind's length is stored whole, whatever its bytes.
TEST(TextLimits, ATextOfExactlyItsLimitIsStoredWhole) {
  TestApp app;
  const std::string patient =
      app.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "98480"}})["id"];
  const std::string admission =
      app.invoke("admit_patient", {{"patientId", patient}, {"ward", "General"}})["id"];
  struct Case {
    std::string command;
    Json args;
    std::vector<std::string> answered;  // where the answer shows the text (a JSON pointer)
    TextKind kind;
  };
  const std::string name = letters(200), note = letters(1000), narrative = letters(10000);
  const std::vector<Case> cases = {
      {"save_supplier", {{"name", name}, {"address", note}}, {"/name"}, kName},
      {"save_supplier", {{"name", "Medline"}, {"address", note}}, {"/address"}, kNote},
      {"save_doctor",
       {{"name", name}, {"registrationNumber", name}},
       {"/name", "/registrationNumber"},
       kName},
      {"save_speciality_lookup", {{"name", name}}, {"/name"}, kName},
      {"register_op_visit",
       {{"patientId", patient}, {"notes", note}},
       {"/notes", "/serviceDescription"},
       kNote},
      {"admit_patient",
       {{"patientId", patient}, {"ward", name}, {"reason", note}},
       {"/ward"},
       kName},
      {"save_discharge_summary",
       {{"admissionId", admission},
        {"diagnosis", note},
        {"clinicalCourse", narrative},
        {"medications", narrative},
        {"followUpInstructions", narrative}},
       {"/clinicalCourse", "/medications", "/followUpInstructions"},
       kNarrative},
      {"save_discharge_summary",
       {{"admissionId", admission}, {"diagnosis", note}},
       {"/diagnosis"},
       kNote},
      {"create_usg_template",
       {{"name", name}, {"category", name}, {"defaultPrice", 900}},
       {"/name", "/category"},
       kName},
      {"save_product_catalog",
       {{"name", name},
        {"moleculeName", name},
        {"gstPercent", 12},
        {"unitsPerPack", 10},
        {"minimumStock", 0},
        {"isNarcotic", false}},
       {"/name", "/moleculeName"},
       kName},
      {"log_supplier_dispatch",
       {{"input",
         {{"orderType", "REGULAR_STOCK"},
          {"communicationMode", "PHONE_CALL"},
          {"informedByUserId", "single-user"},
          {"isSpecialItem", false},
          {"supplierName", name},
          {"notes", note}}}},
       {"/supplierName"},
       kName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Json answer = app.invoke(c.command, c.args);
    for (const auto& at : c.answered) {
      EXPECT_EQ(characters(answer.at(Json::json_pointer(at)).get<std::string>()), max_chars(c.kind))
          << at;
    }
  }
  // The lab report's written findings, read back through the report.
  const Json order =
      app.invoke("order_lab_reports", {{"patientId", patient}, {"templateIds", {"lab_tmpl_cbc"}}});
  const Json report = app.invoke("save_lab_report_notes",
                                 {{"reportId", order["report"]["id"]}, {"notes", narrative}});
  EXPECT_EQ(characters(report["report"]["notes"].get<std::string>()), max_chars(kNarrative));
}

// A single-parameter text test (a peripheral smear) carries its whole written report in its one
// result, held to a note's length: a report of a few sentences and one of exactly 1,000
// characters are stored whole, one character more is refused and leaves the stored result as it
// was.
TEST(TextLimits, AWrittenLabResultIsHeldToANotesLength) {
  TestApp app;
  const std::string patient =
      app.invoke("save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "98480"}})["id"];
  const Json order = app.invoke(
      "order_lab_reports", {{"patientId", patient}, {"templateIds", {"lab_ind_peripheral_smear"}}});
  const std::string report = order["report"]["id"];
  ASSERT_EQ(order["fields"].size(), 1u);
  const std::string field = order["fields"][0]["id"];
  const auto save = [&](const std::string& value) {
    return app.answer(
        "save_lab_report_fields",
        Json{{"reportId", report}, {"fields", {{{"id", field}, {"value", value}}}}}.dump());
  };
  const auto stored = [&] {
    return app.invoke("get_lab_report", {{"reportId", report}})["fields"][0]["value"];
  };
  const std::string smear =
      "RBC: predominantly normocytic normochromic with mild anisopoikilocytosis; a few microcytic "
      "hypochromic cells and occasional pencil cells. WBC: total count within normal limits; "
      "neutrophils 62%, lymphocytes 30%, eosinophils 5%, monocytes 3%; no immature cells. "
      "Platelets: adequate on smear. No haemoparasites seen. Impression: mild microcytic "
      "hypochromic picture, suggestive of early iron deficiency.";
  struct Case {
    std::string value;
    std::string refusal;  // empty: stored whole
  };
  const std::vector<Case> cases = {
      {smear, ""},
      {letters(1000), ""},
      {text_of("LONGSMEAR", 1000), ""},
      {letters(1001), "Result is longer than 1000 characters"},
      {smear + std::string(1001 - smear.size(), '.'), "Result is longer than 1000 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(characters(c.value));
    const Json before = stored();
    const auto answer = save(c.value);
    if (c.refusal.empty()) {
      ASSERT_TRUE(answer.ok) << answer.body;
      EXPECT_EQ(Json::parse(answer.body)["fields"][0]["value"], c.value);
      EXPECT_EQ(stored(), c.value);
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.body, c.refusal);
      EXPECT_EQ(stored(), before);
    }
  }
}

// Older builds stored texts of any length. Such a record stays readable in full, and an edit
// (which sends every field back) is refused with the rule's sentence until that field is
// shortened; the record is not touched meanwhile.
TEST(TextLimits, ALongerTextStoredEarlierStaysReadableAndAnEditMustShortenIt) {
  TestApp app;
  const std::string id = app.invoke("save_supplier", {{"name", "Medline"}})["id"];
  const std::string long_name = letters(5000);
  app.pool().acquire()->execute("UPDATE suppliers SET name = ?1 WHERE id = ?2", {long_name, id});

  const Json listed = app.invoke("list_suppliers", {{"organizationId", "single-org"}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], long_name);

  EXPECT_EQ(app.invoke_error("save_supplier",
                             {{"id", id}, {"name", long_name}, {"address", "Mount Road"}}),
            "Supplier name is longer than 200 characters");
  EXPECT_EQ(app.invoke("list_suppliers", Json::object())[0],
            listed[0]);  // the address was not written either
  const Json saved = app.invoke(
      "save_supplier", {{"id", id}, {"name", long_name.substr(0, 600)}, {"address", "Mount Road"}});
  EXPECT_EQ(characters(saved["name"].get<std::string>()), 200u);
  EXPECT_EQ(saved["address"], "Mount Road");

  // A product's name is never written after it is made, so a longer one stored earlier does not
  // stop an edit of the product's other details.
  const Json product = {{"name", "Crocin"},
                        {"gstPercent", 12},
                        {"unitsPerPack", 10},
                        {"minimumStock", 0},
                        {"isNarcotic", false}};
  const std::string product_id = app.invoke("save_product_catalog", product)["id"];
  const std::string long_product = letters(300);
  app.pool().acquire()->execute("UPDATE products SET name = ?1 WHERE id = ?2",
                                {long_product, product_id});
  Json edit = product;
  edit["id"] = product_id;
  edit["name"] = long_product;
  edit["gstPercent"] = 5;
  EXPECT_EQ(app.invoke("save_product_catalog", edit)["gstPercent"], 5.0);
  EXPECT_EQ(app.invoke_error("save_product_catalog", {{"name", long_product},
                                                      {"gstPercent", 12},
                                                      {"unitsPerPack", 10},
                                                      {"minimumStock", 0},
                                                      {"isNarcotic", false}}),
            "Product name is longer than 200 characters");
}

// The LAN host's address is typed in the network settings: held as a name, and refused before
// the installation is configured or any sync starts.
TEST(TextLimits, AnOverLongHostUrlIsRefusedBeforeAnythingIsConfigured) {
  TestApp app;
  const auto config = [&] {
    return app.pool()
        .acquire()
        ->fetch_one("SELECT machine_role || ' ' || coalesce(host_url, '-') FROM lan_sync_config")[0]
        .as_text();
  };
  const std::string before = config();
  EXPECT_EQ(app.invoke_error("save_lan_sync_config",
                             {{"input",
                               {{"moduleName", "pharmacy"},
                                {"hostUrl", "http://100.64.0.7:47831/" + std::string(200, 'x')},
                                {"pollIntervalSeconds", 60}}}}),
            "Host URL is longer than 200 characters");
  EXPECT_EQ(config(), before);
}

}  // namespace
