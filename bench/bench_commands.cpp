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

      // Reception.
      {"list_patients", R"({"search": null})"},
      {"list_patients", R"({"search": "{patientNamePart}"})"},
      {"list_patients", R"({"search": "{phonePart}"})"},
      // One or two letters cannot use the trigram index: the newest patients are walked until
      // 250 match.
      {"list_patients", R"({"search": "ra"})"},
      {"get_patient", R"({"patientId": "{patientId}"})"},
      {"lookup_patient_by_mrn", R"({"mrn": "{patientMrn}", "organizationId": null})"},
      {"list_op_visits", R"({"patientId": null})"},
      {"list_op_visits", R"({"patientId": "{patientId}"})"},
      {"get_op_visit", R"({"visitId": "{visitId}"})"},
      {"list_admissions", R"({"patientId": null, "status": "admitted"})"},
      {"list_admissions", R"({"patientId": null, "status": null})"},
      {"list_admissions", R"({"patientId": "{admittedPatientId}", "status": null})"},
      {"get_admission", R"({"admissionId": "{admissionId}"})"},
      {"get_discharge_summary", R"({"admissionId": "{dischargedAdmissionId}"})"},
      {"list_doctors", R"({"organizationId": null, "facilityId": null, "search": null})"},
      {"search_doctors_for_billing",
       R"({"organizationId": null, "facilityId": null, "search": "Dr"})"},
      {"list_specialities", R"({"organizationId": null})"},
      {"list_designations", R"({"organizationId": null})"},
      {"list_medical_councils", R"({"organizationId": null})"},
      {"list_local_doctor_names", "{}"},

      // Billing.
      {"list_invoices", R"({"patientId": null, "paymentStatus": null, "sourceTypes": null})"},
      {"list_invoices",
       R"({"patientId": null, "paymentStatus": "pending", "sourceTypes": ["OP", "IP"]})"},
      {"list_invoices",
       R"({"patientId": "{patientId}", "paymentStatus": null, "sourceTypes": null})"},
      {"get_invoice_detail", R"({"invoiceId": "{invoiceId}"})"},
      {"list_billing_item_suggestions", R"({"query": "Con"})"},
      // Two letters, and a text no line holds: every description is looked at.
      {"list_billing_item_suggestions", R"({"query": "ra"})"},
      {"list_billing_item_suggestions", R"({"query": "zzq"})"},
      {"list_billing_drafts", "{}"},
      {"get_reception_period_report",
       R"({"period": "this_month", "fromMonth": null, "toMonth": null})"},
      {"get_reception_period_report",
       R"({"period": "custom_range", "fromMonth": "{yearAgoMonth}", "toMonth": "{month}"})"},
      {"get_form25c_report",
       R"({"startDate": "{monthStart}", "endDate": "{today}", "doctorName": null})"},
      // Both dates cleared: the register of all time, every OP receipt.
      {"get_form25c_report", R"({"startDate": null, "endDate": null, "doctorName": null})", 5},
      {"get_form25c_report",
       R"({"startDate": "{monthStart}", "endDate": "{today}", "doctorName": "{doctorName}"})"},
      {"list_form25c_doctors", "{}"},

      // Pharmacy catalogue and stock.
      {"list_products_catalog", R"({"search": null, "includeManufacturerAndType": false})"},
      {"list_products_catalog",
       R"({"search": "{productNamePart}", "includeManufacturerAndType": true})"},
      {"find_product_replacements", R"({"productId": "{productId}"})"},
      {"search_catalog_facets", R"({"search": "{productNamePart}"})"},
      {"list_supplier_orders",
       R"({"organizationId": null, "facilityId": null, "supplierId": null, "onlyOpen": false})"},
      {"list_supplier_orders",
       R"({"organizationId": null, "facilityId": null, "supplierId": "{supplierId}", "onlyOpen": true})"},
      {"list_pharmacy_dispense_links", R"({"sourceType": "OP", "sourceId": "{visitId}"})"},

      // Diagnostics.
      {"list_lab_reports", R"({"patientId": null, "status": null})"},
      {"list_lab_reports", R"({"patientId": null, "status": "ordered"})"},
      {"list_lab_reports", R"({"patientId": null, "status": "in_progress"})"},
      {"list_lab_reports", R"({"patientId": null, "status": "final"})"},
      {"list_lab_reports", R"({"patientId": null, "status": "void"})"},
      {"list_lab_reports", R"({"patientId": "{labPatientId}", "status": null})"},
      {"get_lab_report", R"({"reportId": "{labReportId}"})"},
      {"list_invoices", R"({"patientId": null, "paymentStatus": null, "sourceTypes": ["LAB"]})"},
      {"list_invoices",
       R"({"patientId": null, "paymentStatus": "partial", "sourceTypes": ["LAB"]})"},
      // The diagnostics screens' breakdown by payment mode: every paid bill of their list.
      {"list_invoice_payments", R"({"invoiceIds": {paidLabInvoiceIds}})"},
      {"list_invoice_payments",
       R"({"patientId": null, "paymentStatus": null, "sourceTypes": ["LAB"]})"},
      {"list_xray_orders", R"({"patientId": null})"},
      {"list_xray_orders", R"({"patientId": "{xrayPatientId}"})"},
      {"list_usg_orders", R"({"patientId": null})"},
      {"get_lab_period_report", R"({"period": "this_month", "fromMonth": null, "toMonth": null})"},
      {"get_lab_period_report",
       R"({"period": "custom_range", "fromMonth": "{yearAgoMonth}", "toMonth": "{month}"})"},

      // Procurement and inventory.
      {"list_purchases",
       R"({"organizationId": null, "facilityId": null, "startDate": "{monthAgo}", "endDate": "{today}", "search": null})"},
      {"list_purchases",
       R"({"organizationId": null, "facilityId": null, "startDate": "{monthAgo}", "endDate": "{today}", "search": "{productNamePart}"})"},
      {"list_purchases",
       R"({"organizationId": null, "facilityId": null, "startDate": null, "endDate": null, "search": null})"},
      {"get_purchase_detail", R"({"purchaseId": "{purchaseId}"})"},
      {"get_purchase_payment_detail", R"({"purchaseId": "{purchaseId}"})"},
      {"get_purchase_for_return", R"({"purchaseId": "{purchaseId}"})"},
      {"search_products_for_grn", R"({"query": "{productNamePart}"})"},
      {"list_product_batches", R"({"productId": "{productId}"})"},
      {"list_supplier_credits", R"({"supplierId": "{supplierId}"})"},
      {"list_suppliers", "{}"},
      {"list_suppliers_directory", R"({"search": null})"},
      {"list_suppliers_directory", R"({"search": "{supplierNamePart}"})"},
      {"list_supplier_recent_grns", R"({"supplierId": "{supplierId}"})"},
      {"list_inventory_products", R"({"search": null, "status": "all"})"},
      {"list_inventory_products", R"({"search": "{productNamePart}", "status": "all"})"},
      {"list_inventory_products", R"({"search": null, "status": "expiring"})"},
      {"get_inventory_product_detail", R"({"productId": "{productId}"})"},
      // The best seller's emptied batches too, as "Show empty batches" asks for them.
      {"get_inventory_product_detail", R"({"productId": "{productId}", "includeEmpty": true})"},
      {"list_storage_locations", "{}"},
      // Pharmacy sales: the point-of-sale lookup, the sales history, the dashboard and the
      // reports screen (its widest period is thirteen months).
      {"get_product_for_billing", R"({"productId": "{productId}", "facilityId": null})"},
      {"get_product_batches", R"({"productId": "{productId}", "facilityId": null})"},
      {"list_sales",
       R"({"organizationId": null, "facilityId": null, "startDate": "{today}", "endDate": "{today}", "status": null, "search": null})"},
      {"list_sales",
       R"({"organizationId": null, "facilityId": null, "startDate": "{monthStart}", "endDate": "{today}", "status": "all", "search": null})"},
      {"list_sales",
       R"({"organizationId": null, "facilityId": null, "startDate": "{monthStart}", "endDate": "{today}", "status": "completed", "search": "{billNumberPart}"})"},
      {"list_sales",
       R"({"organizationId": null, "facilityId": null, "startDate": "{yearAgoMonthStart}", "endDate": "{today}", "status": "all", "search": null})"},
      {"get_sales_totals",
       R"({"organizationId": null, "facilityId": null, "startDate": "{monthStart}", "endDate": "{today}", "status": "all", "search": null})"},
      {"get_sales_totals",
       R"({"organizationId": null, "facilityId": null, "startDate": "{yearAgoMonthStart}", "endDate": "{today}", "status": "all", "search": null})"},
      {"get_sale_detail", R"({"saleId": "{saleId}", "organizationId": null, "facilityId": null})"},
      {"get_sale_for_return", R"({"billNumber": "{billNumber}"})"},
      // Sales history a page at a time: the first bills of a long range, then a later page.
      {"list_sales",
       R"({"organizationId": null, "facilityId": null, "startDate": "{yearAgoMonthStart}", "endDate": "{today}", "status": "all", "search": null, "limit": 100})"},
      {"list_sales",
       R"({"organizationId": null, "facilityId": null, "startDate": "{yearAgoMonthStart}", "endDate": "{today}", "status": "all", "search": null, "limit": 1000, "afterBillDate": "{pageAfterBillDate}", "afterBillNumber": "{pageAfterBillNumber}"})"},
      {"get_inventory_report_lite", "{}"},
      // As the reports screen reads it: the expiry watch a page at a time, with its counts.
      {"get_inventory_report_lite", R"({"expiryLimit": 200})"},
      {"get_purchases_report_lite", R"({"startDate": "{monthStart}", "endDate": "{today}"})"},
      {"get_purchases_report_lite",
       R"({"startDate": "{yearAgoMonthStart}", "endDate": "{today}"})"},
      {"get_pharmacy_financials_report", R"({"startDate": "{monthStart}", "endDate": "{today}"})"},
      {"get_pharmacy_financials_report",
       R"({"startDate": "{yearAgoMonthStart}", "endDate": "{today}"})"},
      {"get_narcotics_movement_report", R"({"startDate": "{monthStart}", "endDate": "{today}"})"},
      {"get_narcotics_movement_report",
       R"({"startDate": "{yearAgoMonthStart}", "endDate": "{today}"})"},
      {"get_schedule_drug_report", R"({"startDate": "{monthStart}", "endDate": "{today}"})"},
      {"get_schedule_drug_report", R"({"startDate": "{yearAgoMonthStart}", "endDate": "{today}"})"},
      // The reports screen reads the register a page at a time: its first page with the counts of
      // the month, and a page further on.
      {"get_schedule_drug_report",
       R"({"startDate": "{monthStart}", "endDate": "{today}", "limit": 200})"},
      {"get_schedule_drug_report",
       R"({"startDate": "{monthStart}", "endDate": "{today}", "limit": 200, "after": {scheduleSaleCursor}})"},
      {"get_schedule_drug_report",
       R"({"startDate": "{yearAgoMonthStart}", "endDate": "{today}", "limit": 200})"},

      // Audit trails and report sync: a module's audit page as it opens and with each filter;
      // the reports computer's audit tab, mirror viewer and report sources.
      {"list_local_audit_events", R"({"sourceModule": "reception", "page": 1, "limit": 50})"},
      {"list_local_audit_events",
       R"({"sourceModule": "pharmacy", "entity": "sales", "page": 3, "limit": 50})"},
      {"list_local_audit_events",
       R"({"sourceModule": "reception", "action": "void", "page": 1, "limit": 50})"},
      {"list_local_audit_events",
       R"({"sourceModule": "lab", "startDate": "{monthStart}", "endDate": "{today}", "page": 1, "limit": 50})"},
      {"list_local_audit_events",
       R"({"sourceModule": "pharmacy", "search": "cancel", "page": 1, "limit": 50})"},
      // A module's search for a common word, a rare one (the newest bill's number), one that no
      // event holds, and two letters (too short for the trigram index).
      {"list_local_audit_events",
       R"({"sourceModule": "reception", "search": "cancel", "page": 1, "limit": 50})"},
      {"list_local_audit_events",
       R"({"sourceModule": "pharmacy", "search": "{auditBillNumber}", "page": 1, "limit": 50})"},
      {"list_local_audit_events",
       R"({"sourceModule": "reception", "search": "zqxjv", "page": 1, "limit": 50})"},
      {"list_local_audit_events",
       R"({"sourceModule": "lab", "search": "ra", "page": 1, "limit": 50})"},
      {"list_audit_entities", R"({"mirrored": false, "sourceModule": "pharmacy"})"},
      {"list_audit_entities", R"({"mirrored": true, "sourceModule": null})", 0, false, true},
      {"list_mirror_audit_events", R"({"page": 1, "limit": 50})", 0, false, true},
      {"list_mirror_audit_events", R"({"sourceModule": "pharmacy", "page": 2, "limit": 50})", 0,
       false, true},
      {"list_mirror_audit_events",
       R"({"sourceModule": "reception", "entity": "invoices", "page": 1, "limit": 50})", 0, false,
       true},
      {"list_mirror_audit_events",
       R"({"sourceModule": "lab", "startDate": "{monthStart}", "endDate": "{today}", "page": 1, "limit": 50})",
       0, false, true},
      {"list_mirror_audit_events",
       R"({"sourceModule": "reception", "search": "cancel", "page": 1, "limit": 50})", 0, false,
       true},
      {"list_mirror_audit_events", R"({"search": "{auditBillNumber}", "page": 1, "limit": 50})", 0,
       false, true},
      {"list_mirror_audit_events",
       R"({"sourceModule": "pharmacy", "search": "zqxjv", "page": 1, "limit": 50})", 0, false,
       true},
      {"list_mirror_records",
       R"({"sourceModule": "pharmacy", "dataset": "sales", "startDate": "{monthStart}", "endDate": "{today}", "includeVoid": true, "limit": 2000})",
       0, false, true},
      {"list_mirror_records",
       R"({"sourceModule": "reception", "dataset": "op_visits", "startDate": null, "endDate": null, "includeVoid": false, "limit": 2000})",
       0, false, true},
      {"get_report_sync_overview", "{}", 0, false, true},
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
      {"patientNamePart",
       "SELECT substr(name, 1, 4) FROM patients ORDER BY created_at DESC LIMIT 1"},
      {"phonePart", "SELECT substr(phone, 1, 5) FROM patients ORDER BY created_at DESC LIMIT 1"},
      {"visitId", "SELECT id FROM op_visits ORDER BY visit_date DESC LIMIT 1"},
      {"admissionId", "SELECT id FROM ip_admissions ORDER BY admitted_at DESC LIMIT 1"},
      {"invoiceId", "SELECT id FROM invoices ORDER BY invoice_date DESC LIMIT 1"},
      {"labOrderGroupId",
       "SELECT order_group_id FROM lab_reports ORDER BY created_at DESC LIMIT 1"},
      {"labReportId", "SELECT id FROM lab_reports ORDER BY created_at DESC LIMIT 1"},
      {"labPatientId",
       "SELECT patient_id FROM lab_reports GROUP BY patient_id ORDER BY COUNT(*) DESC, "
       "patient_id LIMIT 1"},
      {"xrayPatientId",
       "SELECT patient_id FROM xray_orders GROUP BY patient_id ORDER BY COUNT(*) DESC, "
       "patient_id LIMIT 1"},
      // The lab screens' list (the newest 250 lab bills) narrowed to those with something paid.
      {"paidLabInvoiceIds",
       "SELECT json_group_array(id) FROM (SELECT id, amount_paid FROM invoices WHERE source_type "
       "= 'LAB' ORDER BY invoice_date DESC LIMIT 250) WHERE amount_paid > 0"},
      {"saleId", "SELECT id FROM sales ORDER BY bill_date DESC LIMIT 1"},
      // The last bill of the third page of a long range (a page of 100, then two of 1000).
      {"pageAfterBillDate",
       "SELECT bill_date FROM sales ORDER BY bill_date DESC, bill_number DESC LIMIT 1 OFFSET 2099"},
      {"pageAfterBillNumber",
       "SELECT bill_number FROM sales ORDER BY bill_date DESC, bill_number DESC LIMIT 1 OFFSET "
       "2099"},
      {"billNumber", "SELECT bill_number FROM sales ORDER BY bill_date DESC LIMIT 1"},
      // The newest bill's number as the audit trail holds it: on a clinic's file from its
      // bills, on a reports computer's from the mirrored trail (which holds no bills).
      {"auditBillNumber",
       "SELECT COALESCE((SELECT bill_number FROM sales ORDER BY bill_date DESC LIMIT 1), "
       "(SELECT json_extract(after_json, '$.billNumber') FROM report_mirror_audit_events "
       "WHERE entity = 'sales' AND action = 'insert' ORDER BY happened_at DESC LIMIT 1))"},
      {"billNumberPart",
       "SELECT substr(bill_number, 1, length(bill_number) - 2) FROM sales ORDER BY bill_date DESC "
       "LIMIT 1"},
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
      // The doctor with the most OP visits, as the Form 25.C filter offers the name.
      {"doctorName",
       "SELECT trim(doctor_name) FROM op_visits WHERE doctor_name IS NOT NULL GROUP BY doctor_name "
       "ORDER BY COUNT(*) DESC LIMIT 1"},
      {"admittedPatientId",
       "SELECT patient_id FROM ip_admissions GROUP BY patient_id ORDER BY COUNT(*) DESC, "
       "patient_id LIMIT 1"},
      {"dischargedAdmissionId",
       "SELECT admission_id FROM discharge_summaries ORDER BY created_at DESC LIMIT 1"},
      // Dates as the screens send them: from the UTC clock, like the program's own periods.
      {"today", "SELECT date('now')"},
      {"monthStart", "SELECT date('now', 'start of month')"},
      {"month", "SELECT strftime('%Y-%m', 'now')"},
      {"yearAgoMonth", "SELECT strftime('%Y-%m', 'now', 'start of month', '-11 months')"},
      {"yearAgo", "SELECT date('now', '-1 year')"},
      {"monthAgo", "SELECT date('now', '-30 day')"},
      {"supplierNamePart",
       "SELECT substr(name, 1, 4) FROM suppliers WHERE id = (SELECT supplier_id FROM purchases "
       "WHERE supplier_id IS NOT NULL GROUP BY supplier_id ORDER BY COUNT(*) DESC LIMIT 1)"},
      {"yearAgoMonthStart", "SELECT date('now', 'start of month', '-12 months')"},
      // A sale of a scheduled product in the month of the newest sale (this month on a file
      // generated up to today), some way into that month's register.
      {"scheduleSaleCursor",
       "SELECT json_object('date', s.bill_date, 'movementType', 'sale', 'productName', "
       "si.product_name_snapshot, 'id', si.id) FROM sales s JOIN sale_items si ON si.sale_id = "
       "s.id JOIN products p ON p.id = si.product_id WHERE p.drug_schedule <> '' AND "
       "s.bill_date >= date((SELECT max(bill_date) FROM sales), 'start of month') "
       "ORDER BY s.bill_date DESC, si.product_name_snapshot, si.id LIMIT 1 OFFSET 400"},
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
