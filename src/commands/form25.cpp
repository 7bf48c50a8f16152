#include "commands/form25.h"

#include <fmt/format.h>

#include <atomic>

#include "app/command.h"
#include "commands/json_lists.h"
#include "store/form25c.h"
#include "support/csv.h"
#include "support/json_text.h"
#include "support/money.h"

namespace kalvix::commands {

using app::Json;

namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The register of all time holds every OP receipt of the clinic's history: the answer
// {rows, totalFeesReceived, csv} is written as JSON text line by line, never held as a tree.
std::string get_form25c_report(app::CommandContext& ctx) {
  store::Form25CFilter filter;
  filter.start_date = app::trimmed_ascii_or_null(ctx.opt_str("startDate"));
  filter.end_date = app::trimmed_ascii_or_null(ctx.opt_str("endDate"));
  if (auto doctor = app::trimmed_ascii_or_null(ctx.opt_str("doctorName"))) {
    filter.doctor_name = lower_ascii(*doctor);
  }
  auto conn = ctx.pool().acquire();

  // Written as the register is filed: text fields quoted with inner quotes doubled, numbers
  // plain, line feeds only, no byte order mark. A text that a spreadsheet would run as a
  // formula (a name beginning with "=") gets an apostrophe before it; amounts are numbers and
  // never do: a refund must stay a negative number for the accountant.
  // The register of all time is hundreds of thousands of lines: both texts start at the size
  // of the last ones of the same kind, so they are not grown and copied on the way. The sizes
  // are the process's, not a thread's: commands run on a pool of threads, and a thread that had
  // not written the register yet grew hundreds of megabytes from nothing, copying them as it
  // went.
  const bool all_time = !filter.start_date && !filter.end_date;
  static std::atomic<std::size_t> last_sizes[2][2] = {{kListAnswerBytes, 4096},
                                                      {kListAnswerBytes, 4096}};
  std::atomic<std::size_t>* last_size = last_sizes[all_time ? 1 : 0];
  std::string csv;
  csv.reserve(last_size[1].load(std::memory_order_relaxed));
  csv =
      "Date,Sl. No.,Patient's Name,Nature of Professional Services Rendered,Fees Received,"
      "Date of Receipt\n";
  std::size_t last = last_size[0].load(std::memory_order_relaxed);
  ListAnswer answer(last);
  support::JsonText& out = answer.out();
  out.begin_object().key("rows").begin_array();
  support::Money total;
  store::for_each_form25c_row(*conn, filter, [&](const store::Form25CRowView& r) {
    total += support::Money::from_rupees(r.fees_received);
    support::append_csv_text_quoted(csv, r.date);
    csv += ',';
    const fmt::format_int sl_no(r.sl_no);
    csv.append(sl_no.data(), sl_no.size());
    csv += ',';
    support::append_csv_text_quoted(csv, r.patient_name);
    csv += ',';
    support::append_csv_text_quoted(csv, r.nature_of_service);
    csv += ',';
    support::append_amount(csv, r.fees_received);
    csv += ',';
    support::append_csv_text_quoted(csv, r.date_of_receipt);
    csv += '\n';

    out.begin_object()
        .field("date", r.date)
        .field("slNo", r.sl_no)
        .field("patientName", r.patient_name)
        .field("natureOfService", r.nature_of_service)
        .field("feesReceived", r.fees_received)
        .field("dateOfReceipt", r.date_of_receipt)
        .field("visitId", r.visit_id)
        .field("invoiceId", r.invoice_id)
        .field("paymentId", r.payment_id)
        .end_object();
  });
  out.end_array();
  out.field("totalFeesReceived", total.rupees());
  out.field("csv", csv);
  out.end_object();
  last_size[1].store(csv.size() + csv.size() / 8, std::memory_order_relaxed);
  std::string text = answer.take();
  last_size[0].store(last, std::memory_order_relaxed);
  return text;
}

Json list_form25c_doctors(app::CommandContext& ctx) {
  auto conn = ctx.pool().acquire();
  Json out = Json::array();
  for (const auto& name : store::form25c_doctors(*conn)) out.push_back(name);
  return out;
}

}  // namespace

void register_form25_commands(app::Registry& registry) {
  registry.add_pooled_text("get_form25c_report", get_form25c_report);
  registry.add_pooled("list_form25c_doctors", list_form25c_doctors);
}

}  // namespace kalvix::commands
