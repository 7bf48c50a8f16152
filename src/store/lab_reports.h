// Ordered lab tests (`lab_reports`) and their result parameters (`lab_report_fields`): placing,
// reading one test with its order, the work list, result entry, and the link to the bill.
//
// The tests of one order share a group key: the first non-null of `order_group_id`,
// `invoice_id` and the row's own `id`, so an order stays one order after its bill is voided.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "records/lab.h"

namespace kalvix::store {

// The lab test order: blood count, kidney and liver panels first, urine tests last, the rest
// between them. The rank comes from the trimmed, ASCII-lowered template id and name.
int lab_report_sort_rank(std::string_view template_id, std::string_view template_name);
// Rank first, then the names with ASCII capitals lowered, byte by byte. Use with a stable sort.
bool lab_test_order_less(std::string_view id_a, std::string_view name_a, std::string_view id_b,
                         std::string_view name_b);

struct NewLabReport {
  std::string id;
  std::string patient_id;
  records::LabTemplateSummary test;
  std::optional<std::string> doctor_name;
  std::optional<std::string> print_mrn;
  std::string invoice_id;  // also the order group
  std::string order_date;
};
// The test row and, for a panel, a copy of the catalogue's parameters (values empty).
void insert_lab_report(db::Connection& conn, const NewLabReport& report);

std::optional<records::LabReportSummary> find_lab_report(db::Connection& conn,
                                                         const std::string& id);
// The parameters of one test by sort order.
std::vector<records::LabReportField> lab_report_fields(db::Connection& conn,
                                                       const std::string& report_id);
// Every test whose group key is `group_key`, void ones included, in no particular order.
std::vector<records::LabReportSummary> lab_reports_in_group(db::Connection& conn,
                                                            const std::string& group_key);
// The test, its parameters and its order in lab test order; none when no test has that id.
std::optional<records::LabReportDetail> load_lab_report_detail(db::Connection& conn,
                                                               const std::string& id);

inline constexpr std::int64_t kLabReportListLimit = 250;
// The work list, newest first, each test in turn (the record is reused from row to row).
// `status`: none for every test, "void" for cancelled tests of any status, otherwise the live
// tests of that status.
using LabReportVisitor = std::function<void(const records::LabReportSummary&)>;
void for_each_lab_report(db::Connection& conn, const std::optional<std::string>& patient_id,
                         const std::optional<std::string>& status, const LabReportVisitor& fn,
                         std::int64_t limit = kLabReportListLimit);

// --- Result entry -------------------------------------------------------------------------

struct LabReportState {
  std::string status;
  bool is_void = false;
};
std::optional<LabReportState> lab_report_state(db::Connection& conn, const std::string& id);

// Writes value and range of a parameter of this test only; returns the rows changed.
std::int64_t update_lab_report_field(db::Connection& conn, const std::string& report_id,
                                     const std::string& field_id,
                                     const std::optional<std::string>& value,
                                     const std::optional<std::string>& reference_range);
// The catalogue parameter a parameter of this test was copied from (none when unlinked); fails
// with the no-rows text when the test has no such parameter.
std::optional<std::string> lab_report_field_template_link(db::Connection& conn,
                                                          const std::string& report_id,
                                                          const std::string& field_id);
// A live 'ordered' test becomes 'in_progress'; a live test's updated_at is stamped either way.
void touch_lab_report_progress(db::Connection& conn, const std::string& id, const std::string& now);
std::int64_t set_lab_report_notes(db::Connection& conn, const std::string& id,
                                  const std::optional<std::string>& notes, const std::string& now);
// A live test that is not final yet becomes final; reported_at keeps its first value.
std::int64_t finalize_lab_report(db::Connection& conn, const std::string& id,
                                 const std::string& now);

// --- The bill link -------------------------------------------------------------------------

// Marks one live test void.
std::int64_t void_lab_report(db::Connection& conn, const std::string& id, const std::string& now);
// Marks every live test billed on the invoice void.
std::int64_t void_lab_reports_of_invoice(db::Connection& conn, const std::string& invoice_id,
                                         const std::string& now);
std::int64_t count_live_lab_reports_of_invoice(db::Connection& conn, const std::string& invoice_id);
std::int64_t count_live_lab_reports_in_group(db::Connection& conn, const std::string& group_key);
// The earliest live test of the invoice other than `except_id` (by creation, then id).
std::optional<std::string> first_live_lab_report_of_invoice(db::Connection& conn,
                                                            const std::string& invoice_id,
                                                            const std::string& except_id);
// Links a live, unbilled test to the invoice; returns the rows changed.
std::int64_t link_lab_report(db::Connection& conn, const std::string& id,
                             const std::string& invoice_id, const std::string& now);

}  // namespace kalvix::store
