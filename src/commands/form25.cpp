#include "commands/form25.h"

#include <fmt/format.h>

#include "store/form25c.h"
#include "support/money.h"

namespace kalvix::commands {

using app::Json;

namespace {

std::optional<std::string> trimmed_or_null(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  const char* ws = " \t\r\n\f\v";
  auto b = v->find_first_not_of(ws);
  if (b == std::string::npos) return std::nullopt;
  return v->substr(b, v->find_last_not_of(ws) - b + 1);
}

std::string csv_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

Json get_form25c_report(app::CommandContext& ctx) {
  store::Form25CFilter filter;
  filter.start_date = trimmed_or_null(ctx.opt_str("startDate"));
  filter.end_date = trimmed_or_null(ctx.opt_str("endDate"));
  if (auto doctor = trimmed_or_null(ctx.opt_str("doctorName"))) {
    filter.doctor_name = lower_ascii(*doctor);
  }
  auto conn = ctx.pool().acquire();
  std::vector<store::Form25CRow> rows = store::form25c_rows(*conn, filter);

  // Written as the register is filed: text fields quoted with inner quotes doubled, numbers
  // plain, line feeds only, no byte order mark. Nothing is prefixed to texts or amounts that
  // begin with "-", "=" or "+": a refund must stay a negative number for the accountant.
  std::string csv =
      "Date,Sl. No.,Patient's Name,Nature of Professional Services Rendered,Fees Received,"
      "Date of Receipt\n";
  Json out_rows = Json::array();
  support::Micros total = 0;
  for (const auto& r : rows) {
    total += support::to_micros(r.fees_received);
    csv += fmt::format("{},{},{},{},{},{}\n", csv_quoted(r.date), r.sl_no,
                       csv_quoted(r.patient_name), csv_quoted(r.nature_of_service),
                       support::format_amount(r.fees_received), csv_quoted(r.date_of_receipt));
    Json row = Json::object();
    row["date"] = r.date;
    row["slNo"] = r.sl_no;
    row["patientName"] = r.patient_name;
    row["natureOfService"] = r.nature_of_service;
    row["feesReceived"] = r.fees_received;
    row["dateOfReceipt"] = r.date_of_receipt;
    row["visitId"] = r.visit_id;
    row["invoiceId"] = r.invoice_id;
    row["paymentId"] = r.payment_id;
    out_rows.push_back(std::move(row));
  }
  Json out = Json::object();
  out["rows"] = std::move(out_rows);
  out["totalFeesReceived"] = support::from_micros(total);
  out["csv"] = csv;
  return out;
}

Json list_form25c_doctors(app::CommandContext& ctx) {
  auto conn = ctx.pool().acquire();
  Json out = Json::array();
  for (const auto& name : store::form25c_doctors(*conn)) out.push_back(name);
  return out;
}

}  // namespace

void register_form25_commands(app::Registry& registry) {
  registry.add_pooled("get_form25c_report", get_form25c_report);
  registry.add_pooled("list_form25c_doctors", list_form25c_doctors);
}

}  // namespace kalvix::commands
