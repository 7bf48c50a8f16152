// Every change a window shows moves its row: for each dataset of the report feeds and each
// window of installation sync, every value it shows, and a write of the column that holds it,
// whoever the writer. After the write the row is in the next window, showing the new value.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clinic_db.h"
#include "diagnostics_fixture.h"
#include "store/change_clock.h"
#include "sync/host_routes.h"
#include "sync/report_feed.h"
#include "test_app.h"

using kalvix::testing::DiagnosticsData;
using kalvix::testing::Json;
using kalvix::testing::TempDir;
using kalvix::testing::TestApp;
namespace ls = kalvix::sync;

namespace {

// One value a window shows, and a write of the column behind it: an UPDATE whose ?1 is the id of
// the row the dataset reads (for a schedule movement, of its purchase or sale line). A value shown
// through a link (a patient's name, a bill's number) is written by moving the link.
struct Shown {
  // The JSON name the value has in the window's row. It is matched exactly against the keys of
  // that row and also indexes the row before and after the write, so a spelling that differs from
  // the feed's fails the key comparison.
  const char* key;
  // It has to change exactly one row, since the test compares the result of execute with 1. The
  // bound ?1 is the picked id even where the written row is another one, so a schedule movement's
  // statement finds its purchase or sale through a subquery on the line.
  const char* write;
};

// One dataset as read through one table. A dataset fed from two tables needs two entries:
// schedule_movements is listed once for purchases and once for sales, each with its own record
// prefix. Entries are written as plain brace lists, so the order of these members is part of the
// format, and inserting one in the middle shifts the values of every entry.
struct Window {
  // The whole round of writes runs once for each module named here. For invoices that is reception
  // and then lab on the same database, so the second round starts from values the first has
  // already changed.
  std::vector<const char*> modules;  // the feeds that carry it; "sync" for installation sync
  // In a report feed this is compared with the "dataset" name of each block. For installation sync
  // it is the key of the row array in the answer, and it also decides which route is called.
  const char* dataset;
  // Used to clear updated_at for the first reading, and in the trace. It can differ from the
  // dataset: stock_batches is read from purchase_items, lab_orders from lab_reports.
  const char* table;   // the table whose change time the window reads
  // Only the first column of the first row is used, and finding no row ends the test. The
  // conditions keep out rows that cannot show a change, such as a purchase without a supplier, or
  // a patient who is not registered for the sync window.
  const char* pick;    // one row the write goes to: its id
  // A sale line with id 'x' is looked up as "sale:x", while a dataset with an empty prefix is
  // looked up as plain 'x'.
  const char* record;  // how the window names the row: "" for its id, else a prefix of it
  // Needed because the row the window names and the row whose time it follows can differ. For a
  // purchase movement the picked id is the purchase line, and this turns it into the id of the
  // purchase.
  const char* row_of;  // SQL giving the row of `table` for the picked id (?1)
  // The writes run in this order on one row, and each result is the starting point of the next. A
  // write must therefore not take away what a later one relies on.
  std::vector<Shown> shown;
  // What the window shows that no write of its own row changes, and why.
  std::vector<const char*> elsewhere = {};
};

// A row of `table` whose `column` differs from that of the row `self`.`link` names: what a link
// is moved to.
#define OTHER(table, column, self, link)                                                     \
  "(SELECT o.id FROM " table " o WHERE o." column " IS NOT (SELECT x." column " FROM " table \
  " x WHERE x.id = " self "." link ") LIMIT 1)"
// Chosen by a different name and not merely a different id, because the window shows the name:
// moving the link to a namesake would leave the shown value as it was. `self` is the table being
// updated, which ties the subquery to the row under change.
#define OTHER_PATIENT(self)                                                                        \
  "(SELECT p.id FROM patients p WHERE p.name <> (SELECT q.name FROM patients q WHERE q.id = " self \
  ".patient_id) LIMIT 1)"
// IS NOT, unlike <>, also holds when the current invoice_id is NULL, so a row without a bill gets
// one. The highest rowid wins: a row on the newest bill moves to the one before it, and any other
// row moves to the newest.
#define OTHER_INVOICE(self)                              \
  "(SELECT i.id FROM invoices i WHERE i.id IS NOT " self \
  ".invoice_id ORDER BY i.rowid DESC "                   \
  "LIMIT 1)"
// Moves a time back one minute and writes it again with milliseconds and a Z:
// '2026-03-01T10:00:00.000Z' becomes '2026-03-01T09:59:00.000Z'. A NULL stays NULL, so the picked
// row must hold a time in the column or the write changes nothing shown.
#define SHIFTED(column) "strftime('%Y-%m-%dT%H:%M:%fZ', " column ", '-1 minute')"
// Changes the value from either state: an empty time is filled and a filled one is emptied. It
// thus works whatever the picked row holds, and again when a second module writes the same row.
#define TOGGLED_TIME(column) \
  "CASE WHEN " column " IS NULL THEN '2026-01-01T00:00:00.000Z' ELSE NULL END"

// For windows whose picked id is already a row of `table`. The query hands the bound id straight
// back, which lets the test run row_of for each window without a special case.
const char* const kSameRow = "SELECT ?1";

// The list is built on the first call and then shared. Its texts are string literals, which last
// as long as the program, so copies of a Window may keep the bare pointers.
const std::vector<Window>& windows() {
  // Entries share one database, so a write must derive a new value from whatever is there. A
  // patient picked by both the sync and reception entries ends with '-C-C' on the mrn. COALESCE
  // comes before || because NULL joined to text stays NULL; 1 - flag turns 0 into 1 and back; a
  // two-way CASE always lands on the other value; and a CASE without ELSE clears a link that is
  // set and fills an empty one.
  static const std::vector<Window> kWindows = {
      {{"sync"},
       "patients",
       "patients",
       "SELECT id FROM patients WHERE record_type = 'registered' ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"mrn", "UPDATE patients SET mrn = mrn || '-C' WHERE id = ?1"},
        {"name", "UPDATE patients SET name = name || ' C' WHERE id = ?1"},
        {"legalName", "UPDATE patients SET legal_name = legal_name || ' C' WHERE id = ?1"},
        {"phone", "UPDATE patients SET phone = phone || '1' WHERE id = ?1"},
        {"abhaId", "UPDATE patients SET abha_id = COALESCE(abha_id, '') || '9' WHERE id = ?1"},
        {"age", "UPDATE patients SET age = COALESCE(age, 0) + 1 WHERE id = ?1"},
        {"sex", "UPDATE patients SET sex = CASE sex WHEN 'M' THEN 'F' ELSE 'M' END WHERE id = ?1"},
        {"address", "UPDATE patients SET address = COALESCE(address, '') || ' C' WHERE id = ?1"},
        {"createdAt", "UPDATE patients SET created_at = " SHIFTED("created_at") " WHERE id = ?1"}},
       {"id", "updatedAt: the change time itself"}},
      {{"sync"},
       "doctors",
       "doctors",
       "SELECT id FROM doctors ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"name", "UPDATE doctors SET name = name || ' C' WHERE id = ?1"},
        {"registrationNumber",
         "UPDATE doctors SET registration_number = registration_number || '-C' WHERE id = ?1"},
        {"phone", "UPDATE doctors SET phone = COALESCE(phone, '') || '1' WHERE id = ?1"},
        {"degree", "UPDATE doctors SET degree = COALESCE(degree, '') || ' C' WHERE id = ?1"},
        {"specialityId",
         "UPDATE doctors SET speciality_id = CASE WHEN speciality_id IS NULL THEN (SELECT id FROM "
         "doctor_specialities LIMIT 1) END WHERE id = ?1"},
        {"designationId",
         "UPDATE doctors SET designation_id = CASE WHEN designation_id IS NULL THEN (SELECT id "
         "FROM doctor_designations LIMIT 1) END WHERE id = ?1"},
        {"medicalCouncilId",
         "UPDATE doctors SET medical_council_id = CASE WHEN medical_council_id IS NULL THEN "
         "(SELECT id FROM medical_councils LIMIT 1) END WHERE id = ?1"},
        {"createdAt", "UPDATE doctors SET created_at = " SHIFTED("created_at") " WHERE id = ?1"}},
       {"id", "updatedAt: the change time itself"}},
      {{"reception"},
       "patients_summary",
       "patients",
       "SELECT id FROM patients ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"mrn", "UPDATE patients SET mrn = mrn || '-C' WHERE id = ?1"},
        {"name", "UPDATE patients SET name = name || ' C' WHERE id = ?1"},
        {"phone", "UPDATE patients SET phone = phone || '1' WHERE id = ?1"},
        {"age", "UPDATE patients SET age = COALESCE(age, 0) + 1 WHERE id = ?1"},
        {"sex", "UPDATE patients SET sex = CASE sex WHEN 'M' THEN 'F' ELSE 'M' END WHERE id = ?1"},
        {"recordType",
         "UPDATE patients SET record_type = CASE record_type WHEN 'registered' THEN 'walkin' "
         "ELSE 'registered' END WHERE id = ?1"},
        {"createdAt", "UPDATE patients SET created_at = " SHIFTED("created_at") " WHERE id = ?1"}}},
      {{"reception"},
       "op_visits",
       "op_visits",
       "SELECT id FROM op_visits ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"visitNumber", "UPDATE op_visits SET visit_number = visit_number || '-C' WHERE id = ?1"},
        {"patientName",
         "UPDATE op_visits SET patient_id = " OTHER_PATIENT("op_visits") " WHERE id = ?1"},
        {"visitDate", "UPDATE op_visits SET visit_date = " SHIFTED("visit_date") " WHERE id = ?1"},
        {"doctorName",
         "UPDATE op_visits SET doctor_name = COALESCE(doctor_name, '') || ' C' WHERE id = ?1"},
        {"department",
         "UPDATE op_visits SET department = COALESCE(department, '') || ' C' WHERE id = ?1"},
        {"status",
         "UPDATE op_visits SET status = CASE status WHEN 'open' THEN 'closed' ELSE 'open' END "
         "WHERE id = ?1"},
        {"cancelledAt",
         "UPDATE op_visits SET cancelled_at = " TOGGLED_TIME("cancelled_at") " WHERE id = ?1"},
        {"cancelReason",
         "UPDATE op_visits SET cancel_reason = COALESCE(cancel_reason, '') || ' C' "
         "WHERE id = ?1"}}},
      {{"reception"},
       "ip_admissions",
       "ip_admissions",
       "SELECT admission_id FROM discharge_summaries ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"admissionNumber",
         "UPDATE ip_admissions SET admission_number = admission_number || '-C' WHERE id = ?1"},
        {"patientName",
         "UPDATE ip_admissions SET patient_id = " OTHER_PATIENT("ip_admissions") " WHERE id = ?1"},
        {"admittedAt",
         "UPDATE ip_admissions SET admitted_at = " SHIFTED("admitted_at") " WHERE id = ?1"},
        {"ward", "UPDATE ip_admissions SET ward = COALESCE(ward, '') || ' C' WHERE id = ?1"},
        {"bedNumber",
         "UPDATE ip_admissions SET bed_number = COALESCE(bed_number, '') || ' C' WHERE id = ?1"},
        {"admittingDoctor",
         "UPDATE ip_admissions SET admitting_doctor = COALESCE(admitting_doctor, '') || ' C' "
         "WHERE id = ?1"},
        {"status",
         "UPDATE ip_admissions SET status = CASE status WHEN 'admitted' THEN 'discharged' ELSE "
         "'admitted' END WHERE id = ?1"},
        {"dischargedAt", "UPDATE ip_admissions SET discharged_at = " TOGGLED_TIME(
                             "discharged_at") " WHERE id = ?1"},
        // Held by the admission's discharge summary.
        {"dischargeType",
         "UPDATE discharge_summaries SET discharge_type = CASE discharge_type WHEN 'routine' THEN "
         "'referred' ELSE 'routine' END WHERE admission_id = ?1"}}},
      {{"reception", "lab"},
       "invoices",
       "invoices",
       "SELECT id FROM invoices ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"invoiceNumber",
         "UPDATE invoices SET invoice_number = invoice_number || '-C' WHERE id = ?1"},
        {"patientName",
         "UPDATE invoices SET patient_id = " OTHER_PATIENT("invoices") " WHERE id = ?1"},
        {"sourceType",
         "UPDATE invoices SET source_type = CASE source_type WHEN 'OP' THEN 'IP' ELSE 'OP' END "
         "WHERE id = ?1"},
        {"invoiceDate",
         "UPDATE invoices SET invoice_date = " SHIFTED("invoice_date") " WHERE id = ?1"},
        {"grossAmount", "UPDATE invoices SET gross_amount = gross_amount + 1 WHERE id = ?1"},
        {"discountAmount",
         "UPDATE invoices SET discount_amount = discount_amount + 1 WHERE id = ?1"},
        {"taxAmount", "UPDATE invoices SET tax_amount = tax_amount + 1 WHERE id = ?1"},
        {"netAmount", "UPDATE invoices SET net_amount = net_amount + 1 WHERE id = ?1"},
        {"amountPaid", "UPDATE invoices SET amount_paid = amount_paid + 1 WHERE id = ?1"},
        {"paymentStatus",
         "UPDATE invoices SET payment_status = CASE payment_status WHEN 'pending' THEN 'partial' "
         "ELSE 'pending' END WHERE id = ?1"}}},
      {{"reception", "lab"},
       "invoice_payments",
       "invoice_payments",
       "SELECT id FROM invoice_payments ORDER BY paid_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"invoiceNumber", "UPDATE invoice_payments SET invoice_id = " OTHER_INVOICE(
                              "invoice_payments") " WHERE id = ?1"},
        {"amount", "UPDATE invoice_payments SET amount = amount + 1 WHERE id = ?1"},
        {"paymentMode",
         "UPDATE invoice_payments SET payment_mode = payment_mode || ' C' WHERE id = ?1"},
        {"referenceNumber",
         "UPDATE invoice_payments SET reference_number = COALESCE(reference_number, '') || 'C' "
         "WHERE id = ?1"},
        {"paidAt", "UPDATE invoice_payments SET paid_at = " SHIFTED("paid_at") " WHERE id = ?1"}},
       // The bill the payment is on: moving the payment to another bill changes both.
       {"sourceType: the source type of the bill it is on, shown with its number"}},
      {{"pharmacy"},
       "sales",
       "sales",
       "SELECT id FROM sales ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"billNumber", "UPDATE sales SET bill_number = bill_number || '-C' WHERE id = ?1"},
        {"billDate", "UPDATE sales SET bill_date = " SHIFTED("bill_date") " WHERE id = ?1"},
        {"patientName",
         "UPDATE sales SET patient_name_snapshot = COALESCE(patient_name_snapshot, '') || ' C' "
         "WHERE id = ?1"},
        {"doctorName",
         "UPDATE sales SET doctor_name_snapshot = COALESCE(doctor_name_snapshot, '') || ' C' "
         "WHERE id = ?1"},
        {"grossAmount", "UPDATE sales SET gross_amount = gross_amount + 1 WHERE id = ?1"},
        {"discountAmount", "UPDATE sales SET discount_amount = discount_amount + 1 WHERE id = ?1"},
        {"taxAmount", "UPDATE sales SET tax_amount = tax_amount + 1 WHERE id = ?1"},
        {"netAmount", "UPDATE sales SET net_amount = net_amount + 1 WHERE id = ?1"},
        {"amountPaid", "UPDATE sales SET amount_paid = amount_paid + 1 WHERE id = ?1"},
        {"paymentStatus",
         "UPDATE sales SET payment_status = CASE payment_status WHEN 'paid' THEN 'partial' ELSE "
         "'paid' END WHERE id = ?1"},
        {"billStatus",
         "UPDATE sales SET bill_status = CASE bill_status WHEN 'completed' THEN 'cancelled' ELSE "
         "'completed' END WHERE id = ?1"},
        {"voidReason",
         "UPDATE sales SET void_reason = COALESCE(void_reason, '') || ' C' WHERE id = ?1"},
        {"voidedAt", "UPDATE sales SET voided_at = " TOGGLED_TIME("voided_at") " WHERE id = ?1"},
        {"createdBy",
         "UPDATE sales SET created_by = COALESCE(created_by, '') || ' C' WHERE id = ?1"}}},
      {{"pharmacy"},
       "sale_returns",
       "sale_returns",
       "SELECT id FROM sale_returns ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"returnNumber",
         "UPDATE sale_returns SET return_number = return_number || '-C' WHERE id = ?1"},
        {"billNumber", "UPDATE sale_returns SET sale_id = " OTHER(
                           "sales", "bill_number", "sale_returns", "sale_id") " WHERE id = ?1"},
        {"refundAmount", "UPDATE sale_returns SET refund_amount = refund_amount + 1 WHERE id = ?1"},
        {"refundMode",
         "UPDATE sale_returns SET refund_mode = COALESCE(refund_mode, '') || ' C' WHERE id = ?1"},
        {"remarks",
         "UPDATE sale_returns SET remarks = COALESCE(remarks, '') || ' C' WHERE id = ?1"},
        {"createdBy",
         "UPDATE sale_returns SET created_by = COALESCE(created_by, '') || ' C' WHERE id = ?1"},
        {"createdAt",
         "UPDATE sale_returns SET created_at = " SHIFTED("created_at") " WHERE id = ?1"}}},
      {{"pharmacy"},
       "purchases",
       "purchases",
       "SELECT id FROM purchases WHERE supplier_id IS NOT NULL ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"grnNumber", "UPDATE purchases SET grn_number = grn_number || '-C' WHERE id = ?1"},
        {"invoiceNumber",
         "UPDATE purchases SET invoice_number = COALESCE(invoice_number, '') || '-C' "
         "WHERE id = ?1"},
        {"invoiceDate",
         "UPDATE purchases SET invoice_date = " SHIFTED("invoice_date") " WHERE id = ?1"},
        {"supplierName", "UPDATE purchases SET supplier_id = " OTHER(
                             "suppliers", "name", "purchases", "supplier_id") " WHERE id = ?1"},
        {"totalAmount", "UPDATE purchases SET total_amount = total_amount + 1 WHERE id = ?1"},
        {"isVoid", "UPDATE purchases SET is_void = 1 - is_void WHERE id = ?1"},
        {"voidedAt",
         "UPDATE purchases SET voided_at = " TOGGLED_TIME("voided_at") " WHERE id = ?1"},
        {"voidedBy",
         "UPDATE purchases SET voided_by = COALESCE(voided_by, '') || ' C' WHERE id = ?1"},
        {"isOpeningStock",
         "UPDATE purchases SET is_opening_stock = 1 - is_opening_stock WHERE id = ?1"},
        {"createdBy",
         "UPDATE purchases SET created_by = COALESCE(created_by, '') || ' C' WHERE id = ?1"}}},
      {{"pharmacy"},
       "purchase_returns",
       "purchase_returns",
       "SELECT id FROM purchase_returns ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"returnNumber",
         "UPDATE purchase_returns SET return_number = return_number || '-C' WHERE id = ?1"},
        {"grnNumber",
         "UPDATE purchase_returns SET purchase_id = (SELECT p.id FROM purchases p WHERE "
         "p.supplier_id IS NOT NULL AND p.supplier_id IS NOT (SELECT x.supplier_id FROM "
         "purchases x WHERE x.id = purchase_returns.purchase_id) LIMIT 1) WHERE id = ?1"},
        {"totalValue", "UPDATE purchase_returns SET total_value = total_value + 1 WHERE id = ?1"},
        {"remarks",
         "UPDATE purchase_returns SET remarks = COALESCE(remarks, '') || ' C' WHERE id = ?1"},
        {"createdBy",
         "UPDATE purchase_returns SET created_by = COALESCE(created_by, '') || ' C' "
         "WHERE id = ?1"},
        {"createdAt",
         "UPDATE purchase_returns SET created_at = " SHIFTED("created_at") " WHERE id = ?1"}},
       {"supplierName: the supplier of its purchase, moved with the GRN above"}},
      {{"pharmacy"},
       "purchase_payments",
       "purchase_payments",
       "SELECT id FROM purchase_payments ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"grnNumber",
         "UPDATE purchase_payments SET purchase_id = (SELECT p.id FROM purchases p WHERE "
         "p.supplier_id IS NOT NULL AND p.supplier_id IS NOT (SELECT x.supplier_id FROM "
         "purchases x WHERE x.id = purchase_payments.purchase_id) LIMIT 1) WHERE id = ?1"},
        {"paymentMode",
         "UPDATE purchase_payments SET payment_mode_name = payment_mode_name || ' C' "
         "WHERE id = ?1"},
        {"amount", "UPDATE purchase_payments SET amount = amount + 1 WHERE id = ?1"},
        {"paymentDate",
         "UPDATE purchase_payments SET payment_date = date(payment_date, '-1 day') "
         "WHERE id = ?1"},
        {"referenceNumber",
         "UPDATE purchase_payments SET reference_number = COALESCE(reference_number, '') || 'C' "
         "WHERE id = ?1"},
        {"createdBy",
         "UPDATE purchase_payments SET created_by = COALESCE(created_by, '') || ' C' "
         "WHERE id = ?1"}},
       {"supplierName: the supplier of its purchase, moved with the GRN above"}},
      {{"pharmacy"},
       "supplier_credits",
       "supplier_credits",
       "SELECT id FROM supplier_credits ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"supplierName",
         "UPDATE supplier_credits SET supplier_id = " OTHER("suppliers", "name", "supplier_credits",
                                                            "supplier_id") " WHERE id = ?1"},
        {"sourceType",
         "UPDATE supplier_credits SET source_type = CASE source_type WHEN 'manual' THEN "
         "'purchase_return' ELSE 'manual' END WHERE id = ?1"},
        {"returnNumber",
         "UPDATE supplier_credits SET return_number = COALESCE(return_number, '') || '-C' "
         "WHERE id = ?1"},
        {"originalAmount",
         "UPDATE supplier_credits SET original_amount = original_amount + 1 WHERE id = ?1"},
        {"remainingAmount",
         "UPDATE supplier_credits SET remaining_amount = remaining_amount + 1 WHERE id = ?1"},
        {"status",
         "UPDATE supplier_credits SET status = CASE status WHEN 'open' THEN 'used' ELSE 'open' "
         "END WHERE id = ?1"}}},
      {{"pharmacy"},
       "stock_batches",
       "purchase_items",
       "SELECT id FROM purchase_items ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"productName", "UPDATE purchase_items SET product_id = " OTHER(
                            "products", "name", "purchase_items", "product_id") " WHERE id = ?1"},
        {"batchNumber",
         "UPDATE purchase_items SET batch_number = COALESCE(batch_number, '') || '-C' "
         "WHERE id = ?1"},
        {"expiryDate",
         "UPDATE purchase_items SET expiry_date = CASE expiry_date WHEN '2031-12' THEN '2032-12' "
         "ELSE '2031-12' END WHERE id = ?1"},
        {"currentQuantity",
         "UPDATE purchase_items SET current_quantity = current_quantity + 1 WHERE id = ?1"},
        {"purchasePrice",
         "UPDATE purchase_items SET purchase_price = purchase_price + 1 WHERE id = ?1"},
        {"mrp", "UPDATE purchase_items SET mrp = mrp + 1 WHERE id = ?1"},
        {"salePrice",
         "UPDATE purchase_items SET sale_price = COALESCE(sale_price, 0) + 1 WHERE id = ?1"},
        {"storageLocation", "UPDATE purchase_items SET storage_location_id = " OTHER(
                                "storage_locations", "name", "purchase_items",
                                "storage_location_id") " WHERE id = ?1"},
        {"archivedAt",
         "UPDATE purchase_items SET archived_at = " TOGGLED_TIME("archived_at") " WHERE id = ?1"}}},
      {{"pharmacy"},
       "products",
       "products",
       "SELECT id FROM products ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"name", "UPDATE products SET name = name || ' C' WHERE id = ?1"},
        {"itemType",
         "UPDATE products SET item_type = COALESCE(item_type, '') || ' C' WHERE id = ?1"},
        {"manufacturerName",
         "UPDATE products SET manufacturer_name = COALESCE(manufacturer_name, '') || ' C' "
         "WHERE id = ?1"},
        {"drugSchedule",
         "UPDATE products SET drug_schedule = CASE drug_schedule WHEN 'H' THEN 'H1' ELSE 'H' END "
         "WHERE id = ?1"},
        {"isNarcotic", "UPDATE products SET is_narcotic = 1 - is_narcotic WHERE id = ?1"},
        {"gstPercent", "UPDATE products SET gst_percent = gst_percent + 1 WHERE id = ?1"},
        {"archivedAt",
         "UPDATE products SET archived_at = " TOGGLED_TIME("archived_at") " WHERE id = ?1"}}},
      // A movement follows its purchase's or sale's change time: what the purchase or sale shows
      // of it moves it; the line's own values and its product's do not (a batch edit is sent with
      // the batch, in stock_batches).
      {{"pharmacy"},
       "schedule_movements",
       "purchases",
       "SELECT pi.id FROM purchase_items pi JOIN products pr ON pr.id = pi.product_id "
       "JOIN purchases pu ON pu.id = pi.purchase_id WHERE (pr.is_narcotic = 1 OR "
       "COALESCE(pr.drug_schedule, '') <> '') AND pu.supplier_id IS NOT NULL "
       "ORDER BY pi.created_at DESC LIMIT 1",
       "purchase:",
       "SELECT purchase_id FROM purchase_items WHERE id = ?1",
       {{"date",
         "UPDATE purchases SET invoice_date = " SHIFTED(
             "invoice_date") " WHERE id = (SELECT purchase_id FROM purchase_items WHERE id = ?1)"},
        {"partyName",
         "UPDATE purchases SET supplier_id = " OTHER(
             "suppliers", "name", "purchases",
             "supplier_id") " WHERE id = (SELECT purchase_id FROM purchase_items WHERE id = ?1)"},
        {"reference",
         "UPDATE purchases SET invoice_number = COALESCE(invoice_number, '') || '-C' "
         "WHERE id = (SELECT purchase_id FROM purchase_items WHERE id = ?1)"}},
       {"movementType", "productName", "drugSchedule", "isNarcotic", "batchNumber", "expiryDate",
        "quantity"}},
      {{"pharmacy"},
       "schedule_movements",
       "sales",
       "SELECT si.id FROM sale_items si JOIN products pr ON pr.id = si.product_id "
       "WHERE pr.is_narcotic = 1 OR COALESCE(pr.drug_schedule, '') <> '' "
       "ORDER BY si.rowid DESC LIMIT 1",
       "sale:",
       "SELECT sale_id FROM sale_items WHERE id = ?1",
       {{"date", "UPDATE sales SET bill_date = " SHIFTED(
                     "bill_date") " WHERE id = (SELECT sale_id FROM sale_items WHERE id = ?1)"},
        {"partyName",
         "UPDATE sales SET patient_name_snapshot = COALESCE(patient_name_snapshot, '') || ' C' "
         "WHERE id = (SELECT sale_id FROM sale_items WHERE id = ?1)"},
        {"reference",
         "UPDATE sales SET bill_number = bill_number || '-C' "
         "WHERE id = (SELECT sale_id FROM sale_items WHERE id = ?1)"}},
       {"movementType", "productName", "drugSchedule", "isNarcotic", "batchNumber", "expiryDate",
        "quantity"}},
      {{"lab"},
       "lab_orders",
       "lab_reports",
       "SELECT id FROM lab_reports ORDER BY created_at DESC LIMIT 1",
       "",
       kSameRow,
       {{"templateName",
         "UPDATE lab_reports SET template_name = template_name || ' C' WHERE id = ?1"},
        {"patientName",
         "UPDATE lab_reports SET patient_id = " OTHER_PATIENT("lab_reports") " WHERE id = ?1"},
        {"doctorName",
         "UPDATE lab_reports SET doctor_name = COALESCE(doctor_name, '') || ' C' WHERE id = ?1"},
        {"orderDate",
         "UPDATE lab_reports SET order_date = date(order_date, '-1 day') WHERE id = ?1"},
        {"status",
         "UPDATE lab_reports SET status = CASE status WHEN 'final' THEN 'in_progress' ELSE "
         "'final' END WHERE id = ?1"},
        {"isVoid", "UPDATE lab_reports SET is_void = 1 - is_void WHERE id = ?1"},
        {"voidedAt",
         "UPDATE lab_reports SET voided_at = " TOGGLED_TIME("voided_at") " WHERE id = ?1"},
        {"finalizedAt",
         "UPDATE lab_reports SET finalized_at = " TOGGLED_TIME("finalized_at") " WHERE id = ?1"},
        // A bill voided takes its number off its tests; one billed again gives them its own.
        {"invoiceNumber",
         "UPDATE lab_reports SET invoice_id = CASE WHEN invoice_id IS NULL THEN "
         "(SELECT id FROM invoices WHERE source_type = 'LAB' LIMIT 1) END WHERE id = ?1"}}},
      {{"lab"},
       "lab_templates",
       "lab_test_templates",
       "SELECT id FROM lab_test_templates ORDER BY id LIMIT 1",
       "",
       kSameRow,
       {{"name", "UPDATE lab_test_templates SET name = name || ' C' WHERE id = ?1"},
        {"category",
         "UPDATE lab_test_templates SET category = COALESCE(category, '') || ' C' WHERE id = ?1"},
        {"reportType",
         "UPDATE lab_test_templates SET report_type = CASE report_type WHEN 'panel' THEN "
         "'freetext' ELSE 'panel' END WHERE id = ?1"},
        {"defaultPrice",
         "UPDATE lab_test_templates SET default_price = default_price + 1 WHERE id = ?1"}}},
  };
  // The X-ray and USG entries are not in this list, because their statements are put together at
  // run time from the table name. A caller that wants them copies the list and appends them.
  return kWindows;
}

// The X-ray and USG order datasets alike.
Window imaging_window(const char* table) {
  // A deque keeps its existing elements in place when it grows at the end, so pointers already
  // handed out stay valid. A vector could move its strings on growth and leave those pointers
  // dangling. Each call adds eight statements, and the second call must not disturb those of the
  // first.
  static std::deque<std::string> texts;  // the statements, kept for the window's lifetime
  // A std::string, so that + joins text; two char pointers cannot be added.
  const std::string t = table;
  // Turns a statement built at run time into the bare pointer that Window and Shown hold. Passing
  // them the c_str() of a temporary would leave a pointer to freed text once the expression ends.
  auto keep = [&](std::string s) -> const char* {
    return texts.emplace_back(std::move(s)).c_str();
  };
  // The SQL macros join literals while compiling and cannot take a table name held in a variable,
  // so the same expressions are spelled out here. `table` is stored as the pointer it came in as,
  // so the caller has to pass text that outlives the Window, as a literal does. `elsewhere` is
  // left out and stays empty: each key these datasets show must have a write.
  return {
      {"lab"},
      table,
      table,
      keep("SELECT id FROM " + t + " ORDER BY created_at DESC LIMIT 1"),
      "",
      kSameRow,
      {{"templateName",
        keep("UPDATE " + t + " SET template_name = template_name || ' C' WHERE id = ?1")},
       {"patientName", keep("UPDATE " + t +
                            " SET patient_id = (SELECT p.id FROM patients p WHERE p.name <> "
                            "(SELECT q.name FROM patients q WHERE q.id = " +
                            t + ".patient_id) LIMIT 1) WHERE id = ?1")},
       {"doctorName",
        keep("UPDATE " + t + " SET doctor_name = COALESCE(doctor_name, '') || ' C' WHERE id = ?1")},
       {"orderDate",
        keep("UPDATE " + t + " SET order_date = date(order_date, '-1 day') WHERE id = ?1")},
       {"isVoid", keep("UPDATE " + t + " SET is_void = 1 - is_void WHERE id = ?1")},
       {"voidedAt", keep("UPDATE " + t +
                         " SET voided_at = CASE WHEN voided_at IS NULL THEN "
                         "'2026-01-01T00:00:00.000Z' ELSE NULL END WHERE id = ?1")},
       // A bill voided and billed again moves its orders to the new bill.
       {"invoiceNumber",
        keep("UPDATE " + t + " SET invoice_id = (SELECT i.id FROM invoices i WHERE i.id IS NOT " +
             t + ".invoice_id ORDER BY i.rowid DESC LIMIT 1) WHERE id = ?1")}}};
}

// The row a window shows for `record`, as the next window after `since` carries it; none when
// the window does not hold it.
std::optional<Json> in_next_window(TestApp& app, const std::string& module, const Window& w,
                                   const std::string& record, const std::string& since) {
  // Installation sync and the report feeds answer in different shapes. Sync gives an array under
  // the dataset's name, with the values directly in each row; a feed gives a list of dataset
  // blocks whose rows wrap the values in a payload. Both ways end in the same flat object of shown
  // values.
  if (module == "sync") {
    // Every sync dataset other than "patients" goes to the doctors route, so a third one needs a
    // branch of its own. The std::string makes this a comparison of text; two char pointers would
    // be compared by address.
    ls::RouteAnswer a = std::string(w.dataset) == "patients" ? ls::serve_patients(app.pool(), since)
                                                             : ls::serve_doctors(app.pool(), since);
    // EXPECT and not ASSERT, because gtest's fatal checks return without a value and so cannot be
    // used in a function that returns one. The body is added to the message to show what the route
    // said.
    EXPECT_EQ(a.status, 200) << a.body;
    const Json answer = Json::parse(a.body);
    for (const Json& row : answer[w.dataset]) {
      // A sync row is named by its "id", and that id is itself one of the shown keys, which is why
      // the sync entries list it under `elsewhere`.
      if (row["id"] == record) return row;
    }
    // An absent row is not a failure here. The caller decides, since it knows which write should
    // have moved the row.
    return std::nullopt;
  }
  ls::RouteAnswer a = ls::serve_report_feed(app.pool(), "census", module, since);
  EXPECT_EQ(a.status, 200) << a.body;
  const Json feed = Json::parse(a.body);
  // Only the first page is read. If the answer ran on, a row on the second page would look as if
  // it had not moved, so this tells the two cases apart. An answer without the key counts as
  // complete.
  EXPECT_FALSE(feed.value("hasMore", false)) << "the window of one write runs to a second page";
  for (const Json& d : feed["datasets"]) {
    // Other datasets in the answer are passed over, since one write can move rows in several: a
    // purchase appears in purchases and, through its lines, in schedule_movements.
    if (d["dataset"] != w.dataset) continue;
    for (const Json& row : d["rows"]) {
      // The payload is a string that itself holds JSON, hence the second parse. recordId sits
      // outside it, so it does not count among the keys the dataset shows.
      if (row["recordId"] == record) return Json::parse(row["payload"].get<std::string>());
    }
  }
  return std::nullopt;
}

// Call this before the write under test and pass the result as `since`. Taken after the write, the
// window could begin past the change and the row would seem not to have moved.
std::string next_window_start(TestApp& app) {
  auto conn = app.pool().acquire();
  return kalvix::store::next_sync_through(*conn);
}

}  // namespace

// For each window and module the test picks a row, brings it into a window once to learn what is
// shown, checks the list of keys, and then makes the writes one at a time. Each write gets a
// window of its own, so a row found there was moved by that write alone.
TEST(FeedCensus, AWriteOfEveryValueAWindowShowsMovesItsRowIntoTheNextWindow) {
  // Declared before the app, so it is destroyed after it: the directory is there for as long as
  // the app has the database open.
  TempDir dir;
  const auto file = dir.path() / "year.db";
  // The writes below alter ids' links, numbers and times for good, so the test works on a copy
  // made for this run.
  kalvix::testing::copy_small_clinic_db(file);
  TestApp::Options opts;
  opts.db_path = file;
  TestApp app(opts);

  // A copy, because windows() returns a const reference to the shared list and the two imaging
  // windows have to be appended.
  std::vector<Window> all = windows();
  all.push_back(imaging_window("xray_orders"));
  all.push_back(imaging_window("usg_orders"));
  for (const Window& w : all) {
    for (const char* module : w.modules) {
      // The table is part of the trace because module and dataset alone do not tell the two
      // schedule_movements entries apart.
      SCOPED_TRACE(std::string(module) + " " + w.dataset + " (" + w.table + ")");
      if (std::string(module) != "sync") {
        // Sets the configured module to the one about to be asked for. The datasets alternate
        // between reception, pharmacy and lab, so this is done again for each round; the sync
        // routes take no module and skip it.
        app.pool().acquire()->execute("UPDATE lan_sync_config SET module_name = ?1", {module});
      }
      // Declared outside the block because they are needed after it, while the connection goes out
      // of scope with the block, before next_window_start and the writes acquire their own.
      std::string id;
      std::string row;
      {
        auto conn = app.pool().acquire();
        auto picked = conn->fetch_optional(w.pick);
        // Without a row nothing further can be checked, and the assertion leaves the whole test,
        // so the windows after this one do not run either. A new entry therefore needs a matching
        // row in the copied database.
        ASSERT_TRUE(picked) << "the year's file holds no row for " << w.pick;
        id = (*picked)[0].as_text();
        // Equal to id for most entries. For a schedule movement id stays the line, which names the
        // record, and row becomes the purchase or sale, whose change time is cleared below.
        row = conn->scalar(w.row_of, {id}).as_text();
      }
      const std::string record = w.record + id;
      // The row as the window shows it now: a write of its change time alone moves it too.
      std::string since = next_window_start(app);
      // The statement gives no time, and neither do the writes in the census: the row has to enter
      // the next window without the writer stamping it. That is what makes the result hold for any
      // writer, including one that does not think of the change time.
      app.pool().acquire()->execute(
          std::string("UPDATE ") + w.table + " SET updated_at = NULL WHERE id = ?1", {row});
      // This first reading serves twice: its keys are compared with the census, and its values are
      // the baseline for the first write.
      std::optional<Json> shown = in_next_window(app, module, w, record, since);
      ASSERT_TRUE(shown) << "a new change time does not move " << record;

      // Every value the window shows is written in the census, or said to follow another row.
      std::set<std::string> keys;
      for (const auto& [key, _] : shown->items()) keys.insert(key);
      std::set<std::string> listed;
      for (const Shown& s : w.shown) listed.insert(s.key);
      for (const char* e : w.elsewhere) {
        const std::string text = e;
        // Keeps the key and drops the explanation: "updatedAt: the change time itself" gives
        // "updatedAt". For a bare "id" find returns npos, and substr then takes the whole text.
        listed.insert(text.substr(0, text.find(':')));
      }
      // Works in both directions: a value newly added to a feed fails until it gets a write or a
      // reason, and an entry for a value no longer shown fails too. A key has to be present even
      // when its value is null, such as voidedAt on a bill that is not void. The check is not
      // fatal, so the writes still run.
      EXPECT_EQ(listed, keys);

      for (const Shown& s : w.shown) {
        SCOPED_TRACE(s.key);
        // Taken afresh for each write. With the start from an earlier round the row would already
        // be in the window because of the previous write, and a write that moves nothing would
        // pass.
        since = next_window_start(app);
        // A count of 1 shows that the statement found its row. With 0 the failures that follow
        // would point at the feed when the statement itself matched nothing.
        EXPECT_EQ(app.pool().acquire()->execute(s.write, {id}), 1) << s.write;
        std::optional<Json> after = in_next_window(app, module, w, record, since);
        // The remaining values are still tried after a miss, so one run reports all writes that
        // fail to move the row. `shown` then keeps the last row that was seen.
        if (!after) {
          ADD_FAILURE() << "the write does not move " << record << ": " << s.write;
          continue;
        }
        // Only the written key is compared, since a moved link can change others along with it:
        // putting a purchase return on another purchase changes grnNumber and supplierName
        // together.
        EXPECT_NE((*after)[s.key], (*shown)[s.key]) << "the write changes nothing shown";
        // The next write is compared with the row as it now stands. A netAmount of 100 becomes 101
        // here, and 102 when a second module repeats the write.
        shown = after;
      }
    }
  }
}

// The writers of the program that change what a lab order or an admission shows through another
// row: each moves the row, so the reports computer shows the bill's number and the discharge as
// they now are.
TEST(FeedCensus, TheProgramsWritersOfValuesShownThroughAnotherRowMoveTheRow) {
  // No database file is passed here, unlike in the census above: each case creates the orders,
  // bills and admissions it needs through the program's own commands.
  TestApp app;
  DiagnosticsData data{app};
  // Does for these cases what in_next_window does for a feed, but takes the dataset and id
  // directly, as there is no Window to describe them. It sets the module itself because the cases
  // switch between lab and reception.
  auto feed_row = [&](const std::string& module, const char* dataset, const std::string& id,
                      const std::string& since) -> std::optional<Json> {
    app.pool().acquire()->execute("UPDATE lan_sync_config SET module_name = ?1", {module});
    ls::RouteAnswer a = ls::serve_report_feed(app.pool(), "census", module, since);
    EXPECT_EQ(a.status, 200) << a.body;
    const Json answer = Json::parse(a.body);
    for (const Json& d : answer["datasets"]) {
      if (d["dataset"] != dataset) continue;
      for (const Json& row : d["rows"]) {
        if (row["recordId"] == id) return Json::parse(row["payload"].get<std::string>());
      }
    }
    return std::nullopt;
  };
  // Shared by the four diagnostics cases, which tell their rows apart by order id. The two
  // discharge cases register patients of their own.
  const std::string patient = data.patient("Farah");
  // Follows the order's present link to its bill, so it must be called after the writer: before a
  // rebill it would not give the new number. The table name is joined into the text because SQL
  // parameters can stand for values only, not for tables.
  auto number_of_bill_of = [&](const char* orders, const std::string& order) -> Json {
    return data
        .scalar(std::string("SELECT invoice_number FROM invoices WHERE id = (SELECT invoice_id "
                            "FROM ") +
                    orders + " WHERE id = ?1)",
                {order})
        .as_text();
  };

  // The writer is a function and not a statement because each case needs its own set-up before the
  // window starts. `since` goes in by reference and must be set between the set-up and the command
  // under test; set any earlier, the creation of the row alone would bring it into the window.
  struct Case {
    const char* what;
    const char* module;
    const char* dataset;
    const char* key;
    // Makes the row, takes the start of the next window, then runs the writer; gives the row's
    // id and the value it must then show.
    std::function<std::pair<std::string, Json>(std::string& since)> write;
  };
  // The lambdas hold app, data and patient by reference, which is sound because they run inside
  // this test. They spell out their return type because a braced list such as {id, nullptr} gives
  // the compiler nothing to deduce it from.
  const std::vector<Case> cases = {
      {"a paid lab bill voided: its tests stay ordered, without its number", "lab", "lab_orders",
       "invoiceNumber",
       [&](std::string& since) -> std::pair<std::string, Json> {
         Json order = data.order_lab(patient, Json::array({"lab_tmpl_cbc"}));
         const std::string bill = order["report"]["invoiceId"];
         // Part of the set-up: the bill carries a payment of 100 when it is voided, unlike in the
         // next case. Paying comes before `since`, so it cannot be what moves the order.
         data.pay(bill, 100, "Cash", nullptr, "part_payment");
         since = next_window_start(app);
         app.invoke("void_diagnostic_order", {{"invoiceId", bill}});
         // The nullptr becomes a JSON null: the order must still be carried by the feed, now with
         // an empty invoiceNumber. A feed that dropped the order would fail as a row not moved.
         return {order["report"]["id"], nullptr};
       }},
      {"a lab bill voided at the billing desk", "lab", "lab_orders", "invoiceNumber",
       [&](std::string& since) -> std::pair<std::string, Json> {
         Json order = data.order_lab(patient, Json::array({"lab_tmpl_lft"}));
         const std::string bill = order["report"]["invoiceId"];
         since = next_window_start(app);
         // A different command from the one above, on a bill with no payment. Both have to take
         // the number off the test, and the same value is expected.
         app.invoke("void_invoice", {{"invoiceId", bill}});
         return {order["report"]["id"], nullptr};
       }},
      {"an X-ray bill voided and billed again: its order carries the new number", "lab",
       "xray_orders", "invoiceNumber",
       [&](std::string& since) -> std::pair<std::string, Json> {
         // One template is asked for, so the first order of the returned list is the one to
         // follow.
         Json order = data.order_imaging("xray", patient, Json::array({"xray_tmpl_knee"}))[0];
         const std::string bill = order["invoiceId"];
         data.pay(bill, 100, "Cash", nullptr, "part_payment");
         // Voiding belongs to the set-up here. The window starts after it, so only the rebill can
         // bring the order in.
         app.invoke("void_diagnostic_order", {{"invoiceId", bill}});
         since = next_window_start(app);
         app.invoke("rebill_diagnostic_order", {{"invoiceId", bill}});
         // The new number is made by the program and not known beforehand, so the expected value
         // is read from the database once the rebill is done.
         return {order["id"], number_of_bill_of("xray_orders", order["id"])};
       }},
      {"a USG bill voided and billed again", "lab", "usg_orders", "invoiceNumber",
       [&](std::string& since) -> std::pair<std::string, Json> {
         Json order = data.order_imaging("usg", patient, Json::array({"usg_tmpl_kub"}))[0];
         const std::string bill = order["invoiceId"];
         data.pay(bill, 100, "Cash", nullptr, "part_payment");
         // Same order of steps as for X-ray, repeated because USG orders sit in a table of their
         // own and have to be moved there as well.
         app.invoke("void_diagnostic_order", {{"invoiceId", bill}});
         since = next_window_start(app);
         app.invoke("rebill_diagnostic_order", {{"invoiceId", bill}});
         return {order["id"], number_of_bill_of("usg_orders", order["id"])};
       }},
      {"a discharge summary's type corrected after the discharge", "reception", "ip_admissions",
       "dischargeType",
       [&](std::string& since) -> std::pair<std::string, Json> {
         const std::string registered = app.invoke(
             "save_patient", {{"id", nullptr}, {"name", "Asha"}, {"phone", "9848012345"}})["id"];
         const std::string admission =
             app.invoke("admit_patient", {{"patientId", registered}, {"reason", "Fever"}})["id"];
         // Kept in a variable so that the later save sends the same summary with only the type
         // changed.
         Json summary = {{"admissionId", admission},
                         {"diagnosis", "Dengue fever"},
                         {"dischargingDoctor", "Dr. Rao"},
                         {"dischargeType", "routine"}};
         // Finalizing comes before the window starts, since the discharge may move the admission
         // by itself. What is tested is that a later change to the summary alone, held in another
         // table, moves the admission.
         app.invoke("finalize_discharge_summary", summary);
         since = next_window_start(app);
         summary["dischargeType"] = "referred";
         app.invoke("save_discharge_summary", summary);
         return {admission, "referred"};
       }},
      {"a draft summary that gives the type", "reception", "ip_admissions", "dischargeType",
       [&](std::string& since) -> std::pair<std::string, Json> {
         const std::string registered = app.invoke(
             "save_patient", {{"id", nullptr}, {"name", "Ravi"}, {"phone", "9848055555"}})["id"];
         const std::string admission =
             app.invoke("admit_patient", {{"patientId", registered}, {"reason", "Fever"}})["id"];
         since = next_window_start(app);
         // The case saves no summary before this one and never finalizes it, so the type has to
         // reach the admission's row from a draft, on the first save.
         app.invoke("save_discharge_summary",
                    {{"admissionId", admission}, {"dischargeType", "dama"}});
         return {admission, "dama"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string since;
    // Runs the set-up and the writer and fills `since`, so it has to come before feed_row reads
    // that window.
    auto [id, expected] = c.write(since);
    std::optional<Json> row = feed_row(c.module, c.dataset, id, since);
    // A miss is recorded and the loop goes on, so each writer is reported on its own; the trace
    // above names the case.
    if (!row) {
      ADD_FAILURE() << "the writer does not move " << id;
      continue;
    }
    EXPECT_EQ((*row)[c.key], expected);
  }
}
