/*
 * Answers what changed in a time window or after an audit seq, as pages ready to send.
 * feed_datasets picks a module's list of fixed queries, read_feed_rows runs one of them between
 * two change times, and audit_events_after pages the audit trail by seq. The queries share a
 * contract with read_feed_rows, which reads their columns by position: record id, event date, void
 * flag, payload, change time. A query with another column order would still run and fill the wrong
 * fields. Nothing is written here and no position is kept, so the caller has to remember where its
 * last page ended.
 */
#include "store/report_feed.h"

#include <map>

namespace kalvix::store {
namespace {

// Every dataset is read through the index on its window expression (named, so that the planner
// never prefers another index of a busy table and sorts years of rows to answer a window of a
// minute), in window order, so that a page can stop early.

constexpr const char* kPatientsSummary =
    "SELECT p.id, p.created_at, 0, "
    "json_object('mrn', p.mrn, 'name', p.name, 'phone', p.phone, 'age', p.age, 'sex', p.sex, "
    "'recordType', p.record_type, 'createdAt', p.created_at), "
    "COALESCE(p.updated_at, p.created_at) "
    "FROM patients p INDEXED BY idx_report_feed_patients "
    "WHERE COALESCE(p.updated_at, p.created_at) > ?1 AND COALESCE(p.updated_at, p.created_at) <= "
    "?2 "
    "ORDER BY COALESCE(p.updated_at, p.created_at), p.id";

// A cancelled visit stays in the feed with its void flag set, so that the receiver can update the
// copy it holds. The LEFT JOIN keeps a visit whose patient row is missing; patientName is then a
// JSON null. The window looks at the visit's own times, not at the patient's.
constexpr const char* kOpVisits =
    "SELECT v.id, v.visit_date, CASE WHEN v.status = 'cancelled' THEN 1 ELSE 0 END, "
    "json_object('visitNumber', v.visit_number, 'patientName', pt.name, "
    "'visitDate', v.visit_date, 'doctorName', v.doctor_name, 'department', v.department, "
    "'status', v.status, 'cancelledAt', v.cancelled_at, 'cancelReason', v.cancel_reason), "
    "COALESCE(v.updated_at, v.created_at) "
    "FROM op_visits v INDEXED BY idx_report_feed_op_visits "
    "LEFT JOIN patients pt ON pt.id = v.patient_id "
    "WHERE COALESCE(v.updated_at, v.created_at) > ?1 AND COALESCE(v.updated_at, v.created_at) <= "
    "?2 "
    "ORDER BY COALESCE(v.updated_at, v.created_at), v.id";

// The summary is joined with LEFT JOIN because an admission without one must still be sent, with a
// null dischargeType. The join counts on one summary per admission at most: a second would yield
// the same record id twice on a page.
constexpr const char* kIpAdmissions =
    "SELECT a.id, a.admitted_at, 0, "
    "json_object('admissionNumber', a.admission_number, 'patientName', pt.name, "
    "'admittedAt', a.admitted_at, 'ward', a.ward, 'bedNumber', a.bed_number, "
    "'admittingDoctor', a.admitting_doctor, 'status', a.status, "
    "'dischargedAt', a.discharged_at, 'dischargeType', ds.discharge_type), "
    "COALESCE(a.updated_at, a.created_at) "
    "FROM ip_admissions a INDEXED BY idx_report_feed_ip_admissions "
    "LEFT JOIN patients pt ON pt.id = a.patient_id "
    "LEFT JOIN discharge_summaries ds ON ds.admission_id = a.id "
    "WHERE COALESCE(a.updated_at, a.created_at) > ?1 AND COALESCE(a.updated_at, a.created_at) <= "
    "?2 "
    "ORDER BY COALESCE(a.updated_at, a.created_at), a.id";

// A void invoice is flagged rather than left out. The invoice date is only the event date: an
// invoice dated last month and changed today is found in today's window, because the window tests
// the change time.
constexpr const char* kInvoices =
    "SELECT i.id, i.invoice_date, CASE WHEN i.payment_status = 'void' THEN 1 ELSE 0 END, "
    "json_object('invoiceNumber', i.invoice_number, 'patientName', pt.name, "
    "'sourceType', i.source_type, 'invoiceDate', i.invoice_date, "
    "'grossAmount', i.gross_amount, 'discountAmount', i.discount_amount, "
    "'taxAmount', i.tax_amount, 'netAmount', i.net_amount, 'amountPaid', i.amount_paid, "
    "'paymentStatus', i.payment_status), "
    "COALESCE(i.updated_at, i.created_at) "
    "FROM invoices i INDEXED BY idx_report_feed_invoices "
    "LEFT JOIN patients pt ON pt.id = i.patient_id "
    "WHERE COALESCE(i.updated_at, i.created_at) > ?1 AND COALESCE(i.updated_at, i.created_at) <= "
    "?2 "
    "ORDER BY COALESCE(i.updated_at, i.created_at), i.id";

// The change time falls back to paid_at here, not to created_at as in the other datasets. Select
// list, WHERE and ORDER BY must repeat the same expression as the index: SQLite refuses to prepare
// a statement whose INDEXED BY index is absent or unusable.
constexpr const char* kInvoicePayments =
    "SELECT p.id, p.paid_at, 0, "
    "json_object('invoiceNumber', i.invoice_number, 'sourceType', i.source_type, "
    "'amount', p.amount, 'paymentMode', p.payment_mode, "
    "'referenceNumber', p.reference_number, 'paidAt', p.paid_at), "
    "COALESCE(p.updated_at, p.paid_at) "
    "FROM invoice_payments p INDEXED BY idx_report_feed_invoice_payments "
    "LEFT JOIN invoices i ON i.id = p.invoice_id "
    "WHERE COALESCE(p.updated_at, p.paid_at) > ?1 AND COALESCE(p.updated_at, p.paid_at) <= ?2 "
    "ORDER BY COALESCE(p.updated_at, p.paid_at), p.id";

// The names come from the snapshots on the bill, so no join is needed and a later change to a
// patient or doctor does not alter an old bill's payload. The void flag follows bill_status alone;
// voidedAt and voidReason are only carried along.
constexpr const char* kSales =
    "SELECT s.id, s.bill_date, CASE WHEN s.bill_status = 'cancelled' THEN 1 ELSE 0 END, "
    "json_object('billNumber', s.bill_number, 'billDate', s.bill_date, "
    "'patientName', s.patient_name_snapshot, 'doctorName', s.doctor_name_snapshot, "
    "'grossAmount', s.gross_amount, 'discountAmount', s.discount_amount, "
    "'taxAmount', s.tax_amount, 'netAmount', s.net_amount, 'amountPaid', s.amount_paid, "
    "'paymentStatus', s.payment_status, 'billStatus', s.bill_status, "
    "'voidReason', s.void_reason, 'voidedAt', s.voided_at, 'createdBy', s.created_by), "
    "COALESCE(s.updated_at, s.created_at) "
    "FROM sales s INDEXED BY idx_report_feed_sales "
    "WHERE COALESCE(s.updated_at, s.created_at) > ?1 AND COALESCE(s.updated_at, s.created_at) <= "
    "?2 "
    "ORDER BY COALESCE(s.updated_at, s.created_at), s.id";

// Returns have no void state in this query, so the flag is a constant 0. The column must stay in
// the list all the same, because the payload is read from the position after it.
constexpr const char* kSaleReturns =
    "SELECT r.id, r.created_at, 0, "
    "json_object('returnNumber', r.return_number, 'billNumber', s.bill_number, "
    "'refundAmount', r.refund_amount, 'refundMode', r.refund_mode, 'remarks', r.remarks, "
    "'createdBy', r.created_by, 'createdAt', r.created_at), "
    "COALESCE(r.updated_at, r.created_at) "
    "FROM sale_returns r INDEXED BY idx_report_feed_sale_returns "
    "LEFT JOIN sales s ON s.id = r.sale_id "
    "WHERE COALESCE(r.updated_at, r.created_at) > ?1 "
    "AND COALESCE(r.updated_at, r.created_at) <= ?2 "
    "ORDER BY COALESCE(r.updated_at, r.created_at), r.id";

// The purchase's own is_void column serves as the flag, and is repeated in the payload as isVoid.
// A purchase without a supplier is kept, with a null supplierName.
constexpr const char* kPurchases =
    "SELECT p.id, p.invoice_date, p.is_void, "
    "json_object('grnNumber', p.grn_number, 'invoiceNumber', p.invoice_number, "
    "'invoiceDate', p.invoice_date, 'supplierName', su.name, 'totalAmount', p.total_amount, "
    "'isVoid', p.is_void, 'voidedAt', p.voided_at, 'voidedBy', p.voided_by, "
    "'isOpeningStock', p.is_opening_stock, 'createdBy', p.created_by), "
    "COALESCE(p.updated_at, p.created_at) "
    "FROM purchases p INDEXED BY idx_report_feed_purchases "
    "LEFT JOIN suppliers su ON su.id = p.supplier_id "
    "WHERE COALESCE(p.updated_at, p.created_at) > ?1 AND COALESCE(p.updated_at, p.created_at) <= "
    "?2 "
    "ORDER BY COALESCE(p.updated_at, p.created_at), p.id";

// The supplier is reached through the purchase, so the order of the joins matters. If the purchase
// row is missing, both grnNumber and supplierName come out null, but the return itself is still
// sent.
constexpr const char* kPurchaseReturns =
    "SELECT r.id, r.created_at, 0, "
    "json_object('returnNumber', r.return_number, 'grnNumber', p.grn_number, "
    "'supplierName', su.name, 'totalValue', r.total_value, 'remarks', r.remarks, "
    "'createdBy', r.created_by, 'createdAt', r.created_at), "
    "COALESCE(r.updated_at, r.created_at) "
    "FROM purchase_returns r INDEXED BY idx_report_feed_purchase_returns "
    "LEFT JOIN purchases p ON p.id = r.purchase_id "
    "LEFT JOIN suppliers su ON su.id = p.supplier_id "
    "WHERE COALESCE(r.updated_at, r.created_at) > ?1 "
    "AND COALESCE(r.updated_at, r.created_at) <= ?2 "
    "ORDER BY COALESCE(r.updated_at, r.created_at), r.id";

// The event date is the day of payment, while the window uses the time the row was created or
// updated. A payment entered late with an earlier payment date is therefore still picked up by the
// next window.
constexpr const char* kPurchasePayments =
    "SELECT pp.id, pp.payment_date, 0, "
    "json_object('grnNumber', p.grn_number, 'supplierName', su.name, "
    "'paymentMode', pp.payment_mode_name, 'amount', pp.amount, "
    "'paymentDate', pp.payment_date, 'referenceNumber', pp.reference_number, "
    "'createdBy', pp.created_by), "
    "COALESCE(pp.updated_at, pp.created_at) "
    "FROM purchase_payments pp INDEXED BY idx_report_feed_purchase_payments "
    "LEFT JOIN purchases p ON p.id = pp.purchase_id "
    "LEFT JOIN suppliers su ON su.id = p.supplier_id "
    "WHERE COALESCE(pp.updated_at, pp.created_at) > ?1 "
    "AND COALESCE(pp.updated_at, pp.created_at) <= ?2 "
    "ORDER BY COALESCE(pp.updated_at, pp.created_at), pp.id";

// remainingAmount and status are the values at the time of reading, not a history. A credit whose
// change time moves is sent again whole, and its new payload takes the place of the old one in the
// mirror.
constexpr const char* kSupplierCredits =
    "SELECT c.id, c.created_at, 0, "
    "json_object('supplierName', su.name, 'sourceType', c.source_type, "
    "'returnNumber', c.return_number, 'originalAmount', c.original_amount, "
    "'remainingAmount', c.remaining_amount, 'status', c.status), "
    "COALESCE(c.updated_at, c.created_at) "
    "FROM supplier_credits c INDEXED BY idx_report_feed_supplier_credits "
    "LEFT JOIN suppliers su ON su.id = c.supplier_id "
    "WHERE COALESCE(c.updated_at, c.created_at) > ?1 AND COALESCE(c.updated_at, c.created_at) <= "
    "?2 "
    "ORDER BY COALESCE(c.updated_at, c.created_at), c.id";

// A batch is a purchase_items row, and its id is the record id. Archiving maps to the void flag,
// so a batch with archived_at set gives 1 and an active one gives 0. Product and storage location
// are optional, so a batch lacking either is still sent.
constexpr const char* kStockBatches =
    "SELECT b.id, b.created_at, CASE WHEN b.archived_at IS NOT NULL THEN 1 ELSE 0 END, "
    "json_object('productName', pr.name, 'batchNumber', b.batch_number, "
    "'expiryDate', b.expiry_date, 'currentQuantity', b.current_quantity, "
    "'purchasePrice', b.purchase_price, 'mrp', b.mrp, 'salePrice', b.sale_price, "
    "'storageLocation', sl.name, 'archivedAt', b.archived_at), "
    "COALESCE(b.updated_at, b.created_at) "
    "FROM purchase_items b INDEXED BY idx_report_feed_purchase_items "
    "LEFT JOIN products pr ON pr.id = b.product_id "
    "LEFT JOIN storage_locations sl ON sl.id = b.storage_location_id "
    "WHERE COALESCE(b.updated_at, b.created_at) > ?1 AND COALESCE(b.updated_at, b.created_at) <= "
    "?2 "
    "ORDER BY COALESCE(b.updated_at, b.created_at), b.id";

// An archived product is sent with the void flag set, as an archived batch is. The event date is
// the creation time, so later edits move the change time but leave the product at the same place
// in a date filter.
constexpr const char* kProducts =
    "SELECT p.id, p.created_at, CASE WHEN p.archived_at IS NOT NULL THEN 1 ELSE 0 END, "
    "json_object('name', p.name, 'itemType', p.item_type, "
    "'manufacturerName', p.manufacturer_name, 'drugSchedule', p.drug_schedule, "
    "'isNarcotic', p.is_narcotic, 'gstPercent', p.gst_percent, 'archivedAt', p.archived_at), "
    "COALESCE(p.updated_at, p.created_at) "
    "FROM products p INDEXED BY idx_report_feed_products "
    "WHERE COALESCE(p.updated_at, p.created_at) > ?1 AND COALESCE(p.updated_at, p.created_at) <= "
    "?2 "
    "ORDER BY COALESCE(p.updated_at, p.created_at), p.id";

// Purchase lines and sale lines of controlled products (narcotic, or with a drug schedule),
// each following its purchase's or sale's change time. The two arms come in change-time order
// each and are merged, so a page stops early here too.
constexpr const char* kScheduleMovements =
    "SELECT 'purchase:' || pi.id, pu.invoice_date, pu.is_void, "
    "json_object('movementType', 'purchase', 'date', pu.invoice_date, "
    "'partyName', COALESCE(su.name, 'No supplier'), 'reference', pu.invoice_number, "
    "'productName', pr.name, 'drugSchedule', pr.drug_schedule, 'isNarcotic', pr.is_narcotic, "
    "'batchNumber', pi.batch_number, 'expiryDate', pi.expiry_date, "
    "'quantity', pi.quantity + pi.free_quantity), "
    "COALESCE(pu.updated_at, pu.created_at) AS changed_at "
    "FROM purchases pu INDEXED BY idx_report_feed_purchases "
    "JOIN purchase_items pi ON pi.purchase_id = pu.id "
    "JOIN products pr ON pr.id = pi.product_id "
    "LEFT JOIN suppliers su ON su.id = pu.supplier_id "
    "WHERE COALESCE(pu.updated_at, pu.created_at) > ?1 "
    "AND COALESCE(pu.updated_at, pu.created_at) <= ?2 "
    "AND (pr.is_narcotic = 1 OR COALESCE(pr.drug_schedule, '') <> '') "
    "UNION ALL "
    "SELECT 'sale:' || si.id, sa.bill_date, CASE WHEN sa.bill_status = 'cancelled' THEN 1 ELSE 0 "
    "END, "
    "json_object('movementType', 'sale', 'date', sa.bill_date, "
    "'partyName', COALESCE(sa.patient_name_snapshot, 'Walk-in'), 'reference', sa.bill_number, "
    "'productName', si.product_name_snapshot, 'drugSchedule', pr.drug_schedule, "
    "'isNarcotic', pr.is_narcotic, 'batchNumber', si.batch_number, "
    "'expiryDate', si.expiry_date, 'quantity', si.quantity), "
    "COALESCE(sa.updated_at, sa.created_at) "
    "FROM sales sa INDEXED BY idx_report_feed_sales "
    "JOIN sale_items si ON si.sale_id = sa.id "
    "JOIN products pr ON pr.id = si.product_id "
    "WHERE COALESCE(sa.updated_at, sa.created_at) > ?1 "
    "AND COALESCE(sa.updated_at, sa.created_at) <= ?2 "
    "AND (pr.is_narcotic = 1 OR COALESCE(pr.drug_schedule, '') <> '') "
    "ORDER BY changed_at";

// The event date falls back to created_at when a report has no order date, so that a date filter
// can still find it. The payload keeps orderDate as stored, so it is null in that case.
constexpr const char* kLabOrders =
    "SELECT r.id, COALESCE(r.order_date, r.created_at), r.is_void, "
    "json_object('templateName', r.template_name, 'patientName', pt.name, "
    "'doctorName', r.doctor_name, 'orderDate', r.order_date, 'status', r.status, "
    "'isVoid', r.is_void, 'voidedAt', r.voided_at, 'finalizedAt', r.finalized_at, "
    "'invoiceNumber', i.invoice_number), "
    "COALESCE(r.updated_at, r.created_at) "
    "FROM lab_reports r INDEXED BY idx_report_feed_lab_reports "
    "LEFT JOIN patients pt ON pt.id = r.patient_id "
    "LEFT JOIN invoices i ON i.id = r.invoice_id "
    "WHERE COALESCE(r.updated_at, r.created_at) > ?1 "
    "AND COALESCE(r.updated_at, r.created_at) <= ?2 "
    "ORDER BY COALESCE(r.updated_at, r.created_at), r.id";

// The test catalogue stays small: no index of its own.
constexpr const char* kLabTemplates =
    "SELECT t.id, t.created_at, 0, "
    "json_object('name', t.name, 'category', t.category, 'reportType', t.report_type, "
    "'defaultPrice', t.default_price), "
    "COALESCE(t.updated_at, t.created_at) "
    "FROM lab_test_templates t "
    "WHERE COALESCE(t.updated_at, t.created_at) > ?1 AND COALESCE(t.updated_at, t.created_at) <= "
    "?2 "
    "ORDER BY COALESCE(t.updated_at, t.created_at), t.id";

// The argument must be a string literal, because the query is put together by joining adjacent
// literals while compiling. It names both the table and its index: "xray_orders" gives
// idx_report_feed_xray_orders. Both tables must therefore have the columns used here and an index
// named by this pattern. The lone space after the index name keeps it apart from LEFT JOIN.
#define KALVIX_IMAGING_ORDERS(table)                                                             \
  "SELECT o.id, o.order_date, o.is_void, "                                                       \
  "json_object('templateName', o.template_name, 'patientName', pt.name, "                        \
  "'doctorName', o.doctor_name, 'orderDate', o.order_date, 'isVoid', o.is_void, "                \
  "'voidedAt', o.voided_at, 'invoiceNumber', i.invoice_number), "                                \
  "COALESCE(o.updated_at, o.created_at) "                                                        \
  "FROM " table " o INDEXED BY idx_report_feed_" table                                           \
  " "                                                                                            \
  "LEFT JOIN patients pt ON pt.id = o.patient_id "                                               \
  "LEFT JOIN invoices i ON i.id = o.invoice_id "                                                 \
  "WHERE COALESCE(o.updated_at, o.created_at) > ?1 AND COALESCE(o.updated_at, o.created_at) <= " \
  "?2 "                                                                                          \
  "ORDER BY COALESCE(o.updated_at, o.created_at), o.id"

constexpr const char* kXrayOrders = KALVIX_IMAGING_ORDERS("xray_orders");
constexpr const char* kUsgOrders = KALVIX_IMAGING_ORDERS("usg_orders");
#undef KALVIX_IMAGING_ORDERS

}  // namespace

// The lists are built on the first call and live until the program ends, so a caller may keep the
// returned reference. The queries are pointers to string literals and need no owner either. Module
// names are matched exactly, including case.
const std::vector<FeedDataset>& feed_datasets(const std::string& module) {
  // Reception and lab both send invoices and invoice_payments under the same dataset names. This
  // does not mix them up in the mirror, whose key starts with the source module. A dataset name is
  // part of that key too, so renaming one here would make its rows arrive as new records.
  static const std::map<std::string, std::vector<FeedDataset>> kModules = {
      {"reception",
       {{"patients_summary", kPatientsSummary},
        {"op_visits", kOpVisits},
        {"ip_admissions", kIpAdmissions},
        {"invoices", kInvoices},
        {"invoice_payments", kInvoicePayments}}},
      {"pharmacy",
       {{"sales", kSales},
        {"sale_returns", kSaleReturns},
        {"purchases", kPurchases},
        {"purchase_returns", kPurchaseReturns},
        {"purchase_payments", kPurchasePayments},
        {"supplier_credits", kSupplierCredits},
        {"stock_batches", kStockBatches},
        {"products", kProducts},
        {"schedule_movements", kScheduleMovements}}},
      {"lab",
       {{"lab_orders", kLabOrders},
        {"lab_templates", kLabTemplates},
        {"xray_orders", kXrayOrders},
        {"usg_orders", kUsgOrders},
        {"invoices", kInvoices},
        {"invoice_payments", kInvoicePayments}}},
  };
  // Static because the function returns a reference: a local empty vector would be gone by the
  // time the caller looked at it.
  static const std::vector<FeedDataset> kNone;
  auto it = kModules.find(module);
  // Both branches name stored vectors of the same type, so the result refers to one of them and no
  // temporary copy is made.
  return it == kModules.end() ? kNone : it->second;
}

// The budget is a mark after which the page ends at the next change of time, not a hard cap. With
// max_rows 3 and change times 10, 10, 11, 11, 11, 12, the third row fills the page, the fourth and
// fifth are still taken because they share time 11, and the sixth ends it: five rows, truncated.
// Had the page stopped at three, a next page starting after 11 would have skipped the other two,
// since the window excludes its lower bound.
FeedRows read_feed_rows(db::Connection& conn, const FeedDataset& dataset, const std::string& since,
                        const std::string& through, const FeedBudget& budget) {
  FeedRows out;
  db::Statement st(conn, dataset.sql);
  st.bind(1, since);
  st.bind(2, through);
  std::size_t bytes = 0;
  // Once set this stays set; it only says that the page may end, and the next row decides whether
  // it does. That way truncated is raised only when a later row really exists, not when the last
  // row of the window happens to fill the budget.
  bool full = false;
  while (st.step()) {
    // Read before the other columns, since the change time decides whether this row still belongs
    // to the page.
    std::string changed = st.column(4).as_text();
    // back() has an element here, because full is set only after a row has been added. Comparing
    // for inequality is enough: the query delivers the times in order, so a different time is a
    // later one.
    if (full && changed != out.changed_at.back()) {
      out.truncated = true;
      break;
    }
    records::FeedRow row;
    row.record_id = st.column(0).as_text();
    // The event date may be null and is then passed on as absent; it plays no part in paging.
    row.event_date = st.column(1).opt_text();
    row.is_void = st.column(2).as_int();
    row.payload = st.column(3).as_text();
    // Measured before the row is moved into the result, because a moved-from string no longer has
    // a dependable size.
    bytes += row.payload.size() + row.record_id.size();
    out.rows.push_back(std::move(row));
    // Pushed together with the row, so that changed_at[i] always belongs to rows[i].
    out.changed_at.push_back(std::move(changed));
    // Tested after the row is added, so even a budget of zero returns the first group of equal
    // change times. A page is thus empty only when the window is, and a payload larger than
    // max_bytes cannot hold up the feed.
    if (out.rows.size() >= budget.max_rows || bytes >= budget.max_bytes) full = true;
  }
  return out;
}

// The two kinds of absence differ: a NULL module name gives nullopt, while a missing configuration
// row makes fetch_one fail instead of looking like an unconfigured computer.
std::optional<std::string> local_module(db::Connection& conn) {
  return conn.fetch_one("SELECT module_name FROM lan_sync_config WHERE singleton_id = 1")[0]
      .opt_text();
}

// Unlike the dataset pages, this one may end after any event, because each seq is a position of
// its own and the next call can go on from the last one returned. The result is built in seq
// order, so its last element holds the highest seq.
std::vector<records::AuditEventWire> audit_events_after(db::Connection& conn,
                                                        std::int64_t since_seq,
                                                        std::size_t max_events,
                                                        std::size_t max_bytes, bool& more) {
  std::vector<records::AuditEventWire> out;
  // Reset first, so that a value left from the caller's previous page cannot survive when this one
  // reads to the end.
  more = false;
  db::Statement st(conn,
                   "SELECT seq, id, source_module, happened_at, actor, action, entity, record_id, "
                   "reason, before_json, after_json FROM audit_events WHERE seq > ?1 "
                   "ORDER BY seq LIMIT ?2");
  st.bind(1, since_seq);
  // One row more than the page may hold is asked for, as a probe. With max_events 100, a 101st row
  // is never returned but proves that events were left; without it, a full page and a finished
  // trail would look the same.
  st.bind(2, static_cast<std::int64_t>(max_events) + 1);
  std::size_t bytes = 0;
  while (st.step()) {
    // The empty check applies to the byte limit only: an event larger than max_bytes still goes
    // out alone, or the reader would ask for it forever. Since the test comes before the event is
    // added, the last event may carry the page past max_bytes.
    if (out.size() >= max_events || (bytes >= max_bytes && !out.empty())) {
      more = true;
      break;
    }
    records::AuditEventWire e;
    e.seq = st.column(0).as_int();
    e.id = st.column(1).as_text();
    e.source_module = st.column(2).as_text();
    e.happened_at = st.column(3).as_text();
    e.actor = st.column(4).opt_text();
    e.action = st.column(5).as_text();
    e.entity = st.column(6).as_text();
    e.record_id = st.column(7).as_text();
    e.reason = st.column(8).opt_text();
    e.before_json = st.column(9).opt_text();
    e.after_json = st.column(10).opt_text();
    // Counts the texts that can grow, plus a flat 160 for each event, so that events with little
    // text use up the budget too. An event with an after_json of 300 bytes, a record id of 36 and
    // no reason or before_json counts 496. It must be summed before the event is moved below.
    bytes += e.before_json.value_or("").size() + e.after_json.value_or("").size() +
             e.record_id.size() + e.reason.value_or("").size() + 160;
    out.push_back(std::move(e));
  }
  return out;
}

// No event at this seq is an ordinary answer, so the lookup returns nullopt where fetch_one would
// fail.
std::optional<std::string> audit_event_id_at(db::Connection& conn, std::int64_t seq) {
  auto row = conn.fetch_optional("SELECT id FROM audit_events WHERE seq = ?1", {seq});
  if (!row) return std::nullopt;
  return (*row)[0].as_text();
}

}  // namespace kalvix::store
