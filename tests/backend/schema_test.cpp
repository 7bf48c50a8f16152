// The schema as the migrations leave it: tables, column order, indexes, triggers, the ledger,
// the audit and touch triggers' behaviour, and the seeded catalogue and sync rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/open.h"
#include "store/report_feed.h"
#include "test_app.h"

namespace {

using kalvix::db::Connection;
using kalvix::testing::TestApp;

// Returns the first column of each row as text, in the order the query gives. It does not sort, so
// a caller that compares the result with a fixed list has to put an ORDER BY in its SQL. A query
// without rows gives an empty vector, and further columns in a row are ignored.
std::vector<std::string> column_strings(Connection& c, const std::string& sql) {
  std::vector<std::string> out;
  for (const auto& row : c.fetch_all(sql)) out.push_back(row[0].as_text());
  return out;
}

// Splits on runs of whitespace, which lets the long name lists below be written as adjacent string
// literals. The compiler joins such literals with nothing between them, so each piece but the last
// has to end in a space. "idx_a " "idx_b" gives two names, while "idx_a" "idx_b" would give the
// single name idx_aidx_b and fail the comparison.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string joined_columns(Connection& c, const std::string& table) {
  std::string out;
  for (const auto& row : c.fetch_all("SELECT name FROM pragma_table_xinfo(?1)", {table})) {
    // The separator goes before each name except the first, so the result has single spaces and
    // none at the end. The expected strings have to be spaced the same way, since the two are
    // compared as whole texts.
    if (!out.empty()) out += ' ';
    out += row[0].as_text();
  }
  return out;
}

// Everything an open could change: the schema itself, the ledger and the seeded rows.
std::string snapshot(Connection& c) {
  // The result is one text with a line per row. Every query here is ordered and the table list is
  // fixed, so two calls on an unchanged database give the same text, and a plain string comparison
  // shows any difference in what was collected.
  std::string out;
  // Indexes that SQLite makes for PRIMARY KEY and UNIQUE constraints have NULL in the sql column.
  // Joining NULL with || makes the whole expression NULL, so without COALESCE such a row would
  // lose its type and name too.
  for (const auto& row :
       c.fetch_all("SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master "
                   "ORDER BY type, name")) {
    out += row[0].as_text() + '\n';
  }
  // The time of installation and the running time are part of the line, so a migration applied a
  // second time would show even if it left the same version, description and checksum. hex() turns
  // the checksum into printable text before it is joined to the rest.
  for (const auto& row : c.fetch_all(
           "SELECT version || '|' || description || '|' || installed_on || '|' || success || '|' "
           "|| hex(checksum) || '|' || execution_time FROM schema_migrations ORDER BY version")) {
    out += row[0].as_text() + '\n';
  }
  // The hash and the change time are compared as well as the name. A seed step that wrote the same
  // user again would leave the number of rows alone, but a new hash or a new time would still
  // alter this line.
  for (const auto& row :
       c.fetch_all("SELECT username || '|' || password_hash || '|' || updated_at FROM users "
                   "ORDER BY username")) {
    out += row[0].as_text() + '\n';
  }
  // For these tables the snapshot holds the number of rows, which is what changes when seed rows
  // are inserted twice. Contents of the seeded rows are checked in SeededCatalogueAndSyncRows
  // instead.
  for (const char* table :
       {"drug_reference_products", "lab_test_templates", "lab_test_template_fields",
        "xray_test_templates", "usg_test_templates", "lan_sync_config", "report_sync_cursors"}) {
    // A table name cannot be a bound parameter in SQL, so it is joined into the statement. The
    // names come from the fixed list above and need no quoting.
    out += std::string(table) + ' ' +
           c.scalar(std::string("SELECT COUNT(*) FROM ") + table).as_text() + '\n';
  }
  return out;
}

// Compares full lists, not samples, so an object that was added and one that went missing both
// fail. A migration that adds a table, column, index or trigger therefore has to be matched here:
// in the column map, in the sorted name lists and in the ledger. The last step opens the same file
// again and expects an identical snapshot.
TEST(Schema, CensusOfTheMigratedDatabase) {
  TestApp app;
  auto conn = app.pool().acquire();
  Connection& c = conn.get();

  // Maps each table to its columns, in order and separated by one space. The map sorts its keys,
  // so entries may stand in any order here, but a table entered twice would keep just its first
  // entry without a warning. ALTER TABLE ADD COLUMN puts a new column last, which is why patients
  // ends in record_type after updated_at. A column added that way belongs at the end of its
  // string.
  const std::map<std::string, std::string> columns = {
      {"audit_context", "id actor reason"},
      {"audit_events",
       "seq id happened_at actor action entity record_id reason before_json after_json "
       "source_module"},
      {"backup_runs", "id kind file_path size_bytes status error created_at"},
      {"billing_drafts",
       "id patient_id source_type source_id items_json discount_amount tax_amount "
       "created_at updated_at"},
      {"counters", "counter_key next_value"},
      {"discharge_summaries",
       "id admission_id status diagnosis clinical_course condition_at_discharge "
       "condition_note medications follow_up_instructions follow_up_date discharging_doctor "
       "discharge_type created_at updated_at finalized_at"},
      {"doctor_designations", "id name created_at"},
      {"doctor_specialities", "id name created_at"},
      {"doctors",
       "id name registration_number phone degree speciality_id designation_id "
       "medical_council_id created_at updated_at"},
      {"drug_reference_products",
       "reference_id product_name manufacturer_name units_per_pack drug_schedule "
       "gst_percent hsn_code minimum_stock reorder_quantity classification_name "
       "subclassification_name molecule_name composition_strength product_item_type_id"},
      {"installation_history", "singleton_id history_id"},
      {"installation_lock", "singleton_id locked_module locked_at"},
      {"installation_modules", "module enabled_at"},
      {"invoice_items", "id invoice_id description quantity unit_price amount"},
      {"billing_item_descriptions", "description item_key unit_price invoice_date item_id"},
      {"invoice_payments", "id invoice_id amount payment_mode reference_number paid_at updated_at"},
      {"invoices",
       "id invoice_number patient_id source_type source_id invoice_date gross_amount "
       "discount_amount tax_amount net_amount amount_paid payment_status created_at "
       "updated_at"},
      {"ip_admissions",
       "id admission_number patient_id admitted_at ward bed_number admitting_doctor reason "
       "status discharged_at created_at updated_at"},
      {"lab_report_fields",
       "id report_id template_field_id sort_order field_name unit reference_range value "
       "field_type"},
      {"lab_reports",
       "id patient_id template_id template_name report_type doctor_name invoice_id status "
       "notes collected_at reported_at finalized_at created_at updated_at order_date "
       "print_mrn is_void voided_at order_group_id"},
      {"lab_test_template_fields",
       "id template_id sort_order field_name unit reference_range field_type"},
      {"lab_test_templates",
       "id name category report_type is_builtin default_price created_at updated_at"},
      {"lan_sync_clashes", "entity_name record_id label reason payload_json detected_at"},
      {"lan_sync_config",
       "singleton_id machine_role bind_address host_url shared_token poll_interval_seconds "
       "last_sync_at last_error updated_at module_name sync_transport fallback_host_url"},
      {"lan_sync_cursors",
       "entity_name last_pulled_at updated_at answer_through history_id answer_history"},
      {"medical_councils", "id name created_at"},
      {"op_visits",
       "id visit_number patient_id visit_date doctor_name department status notes "
       "created_at service_description updated_at cancelled_at cancel_reason"},
      {"opening_stock_imports", "id source_file_name imported_at imported_rows skipped_rows"},
      {"patients",
       "id mrn name legal_name phone abha_id age sex address created_at updated_at "
       "record_type"},
      {"pharmacy_dispense_links",
       "id patient_id source_type source_id pharmacy_sale_reference invoice_id notes "
       "linked_at"},
      {"pharmacy_local_doctor_names", "name last_used_at"},
      {"pos_session_draft",
       "singleton_id patient_id doctor_id doctor_name items_json payment_mode_id "
       "payment_amount payment_reference updated_at session_id"},
      {"product_live_batches", "product_id storage_location_id batch_count"},
      {"products",
       "id name item_type gst_percent hsn_code units_per_pack minimum_stock "
       "reorder_quantity last_purchase_price last_mrp last_sale_price created_at updated_at "
       "manufacturer_name drug_schedule is_narcotic reference_product_id "
       "classification_name molecule_name composition_strength archived_at molecule_key "
       "strength_key"},
      {"purchase_items",
       "id purchase_id line_number product_id batch_number expiry_date manufacture_date "
       "quantity free_quantity current_quantity purchase_price mrp sale_price gst_percent "
       "supplier_discount_percentage line_total created_at storage_location_id archived_at "
       "updated_at"},
      {"purchase_payments",
       "id purchase_id payment_mode_id payment_mode_name amount reference_number "
       "payment_date notes created_by created_at updated_at"},
      {"purchase_return_items",
       "id purchase_return_id purchase_item_id quantity unit_cost gst_percent line_total"},
      {"purchase_returns",
       "id return_number purchase_id remarks total_value created_by created_at updated_at"},
      {"purchases",
       "id grn_number supplier_id invoice_number invoice_date received_date notes "
       "total_amount discount tax_amount created_by created_at is_opening_stock "
       "opening_stock_import_id is_void voided_at voided_by updated_at"},
      {"report_mirror_audit_events",
       "id source_module source_machine source_seq happened_at actor action entity "
       "record_id reason before_json after_json synced_at"},
      {"report_mirror_records",
       "source_module source_machine dataset record_id event_date is_void payload_json "
       "synced_at"},
      {"report_sync_cursors",
       "source_module feed cursor_value updated_at cursor_event_id history_id"},
      {"report_sync_sources",
       "module_name source_url enabled last_sync_at last_error last_machine "
       "records_received updated_at"},
      {"sale_items",
       "id sale_id purchase_item_id product_id product_name_snapshot batch_number "
       "expiry_date quantity unit_price gst_percent tax_amount line_total"},
      {"sale_payments",
       "id sale_id payment_mode amount payer_name reference_number is_void created_at "
       "updated_at"},
      {"sale_return_items",
       "id sale_return_id sale_item_id quantity unit_price gst_percent line_total"},
      {"sale_returns",
       "id return_number sale_id remarks refund_amount refund_mode refund_reference "
       "created_by created_at updated_at"},
      {"sales",
       "id bill_number patient_id patient_name_snapshot mrn_snapshot phone_snapshot "
       "doctor_id doctor_name_snapshot bill_date gross_amount discount_amount tax_amount "
       "net_amount amount_paid payment_status bill_status void_reason voided_at created_by "
       "created_at updated_at is_legacy_import round_off_amount"},
      {"storage_locations", "id name rack shelf bin created_at"},
      {"supplier_credit_applications", "id credit_id purchase_id amount settled_by created_at"},
      {"source_counters", "source_module counter_key next_value"},
      {"supplier_credit_refunds", "id credit_id amount notes settled_by created_at"},
      {"supplier_credits",
       "id supplier_id source_type return_number original_amount remaining_amount status "
       "expires_at created_at updated_at"},
      {"supplier_orders",
       "id supplier_id supplier_name supplier_contact_number order_type communication_mode "
       "informed_by_user_id informed_by_name supplier_contact_person contacted_at "
       "estimated_delivery_date is_received received_at is_special_item patient_name "
       "patient_phone patient_id notes created_at"},
      {"patient_search_keys", "search_key patient_id"},
      {"product_search_keys", "search_key product_id"},
      {"report_mirror_audit_search_keys", "search_key event_id"},
      {"audit_search_build", "trail below_seq after_id events_done events_total"},
      {"supplier_purchase_dues", "purchase_id supplier_id due_micros"},
      {"supplier_purchase_totals", "supplier_id purchase_count total_micros last_purchase_date"},
      {"suppliers", "id name phone address created_at updated_at"},
      {"sync_write_suppression", "id"},
      {"users", "username password_hash updated_at"},
      {"usg_orders",
       "id patient_id template_id template_name doctor_name print_mrn invoice_id order_date "
       "created_at is_void voided_at updated_at void_reason"},
      {"usg_test_templates", "id name category is_builtin default_price created_at updated_at"},
      {"xray_orders",
       "id patient_id template_id template_name doctor_name print_mrn invoice_id order_date "
       "created_at is_void voided_at updated_at void_reason"},
      {"xray_test_templates", "id name category is_builtin default_price created_at updated_at"},
      {"schema_migrations", "version description installed_on success checksum execution_time"},
  };
  // Starts with the tables whose columns are known from the map. Names appended after this are
  // checked for existence only, because the column loop below walks the map and not this list.
  std::vector<std::string> expected_tables;
  for (const auto& [table, _] : columns) expected_tables.push_back(table);
  // SQLite creates this table by itself once a table is declared with AUTOINCREMENT. It appears in
  // sqlite_master like an ordinary table, so the full list has to include it although no CREATE
  // statement names it.
  expected_tables.push_back("sqlite_sequence");
  // The patient search index and the tables it keeps its own state in.
  for (const char* t : {"patient_search", "patient_search_config", "patient_search_content",
                        "patient_search_data", "patient_search_docsize", "patient_search_idx"}) {
    // The full-text index shows up as six tables: the virtual table under its own name and five
    // that SQLite creates with a suffix to store the index. All six have type 'table' in
    // sqlite_master, so leaving out the suffixed ones would make the comparison fail.
    expected_tables.push_back(t);
  }
  // The product search index likewise.
  for (const char* t : {"product_search", "product_search_config", "product_search_content",
                        "product_search_data", "product_search_docsize", "product_search_idx"}) {
    expected_tables.push_back(t);
  }
  // The audit trails' search indexes, which keep no copy of the texts.
  for (const char* index : {"audit_search", "report_mirror_audit_search"}) {
    // The empty suffix stands for the virtual table itself, so each index contributes five names,
    // ten for both. There is no _content name here, unlike in the two lists above, because that is
    // the table in which a copy of the texts would be kept.
    for (const char* part : {"", "_config", "_data", "_docsize", "_idx"}) {
      expected_tables.push_back(std::string(index) + part);
    }
  }
  // The names were appended group by group and have to be brought into the order of the query.
  // SQLite's default ORDER BY compares text byte by byte, as std::string does, so both sides
  // agree. An underscore sorts before the small letters: patient_search comes before patients,
  // because '_' is less than 's'.
  std::sort(expected_tables.begin(), expected_tables.end());
  // Equality of the complete lists catches a table that a migration left behind, for example a
  // temporary copy from rebuilding a table, as well as one that is missing.
  EXPECT_EQ(column_strings(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            expected_tables);
  for (const auto& [table, cols] : columns) {
    // The table name is added to the message because the two strings hold only columns, and
    // several tables share most of theirs.
    EXPECT_EQ(joined_columns(c, table), cols) << table;
  }
  // source_module is computed when read, never stored.
  EXPECT_EQ(c.scalar("SELECT hidden FROM pragma_table_xinfo('audit_events') "
                     "WHERE name = 'source_module'")
                .as_int(),
            2);

  // Unlike the tables, these names are compared as written and not sorted first, so a new index
  // has to be put at its byte-order place. For instance idx_lab_report_fields_report stands before
  // idx_lab_reports_created_at, because after "idx_lab_report" an underscore sorts before 's'.
  const std::vector<std::string> indexes = words(
      "idx_audit_events_entity "
      "idx_audit_events_module_action idx_audit_events_module_entity idx_audit_events_module_time "
      "idx_audit_events_source_module idx_audit_events_time "
      "idx_billing_drafts_updated_at idx_discharge_summaries_admission idx_doctors_name "
      "idx_doctors_registration idx_doctors_sync_change idx_drug_reference_name_manufacturer "
      "idx_drug_reference_trimmed_name idx_invoice_items_description idx_invoice_items_invoice "
      "idx_invoice_payments_invoice idx_invoice_payments_invoice_paid_at "
      "idx_invoice_payments_paid_date idx_invoices_invoice_date idx_invoices_patient "
      "idx_invoices_patient_date idx_invoices_source idx_invoices_source_date "
      "idx_invoices_source_day idx_invoices_source_status idx_invoices_source_status_date "
      "idx_invoices_status_date idx_ip_admissions_admitted_at idx_ip_admissions_admitted_day "
      "idx_ip_admissions_discharged_day idx_ip_admissions_patient "
      "idx_ip_admissions_patient_admitted_at idx_ip_admissions_status "
      "idx_ip_admissions_status_admitted_at idx_lab_report_fields_report "
      "idx_lab_reports_created_at idx_lab_reports_invoice "
      "idx_lab_reports_order_date idx_lab_reports_order_group idx_lab_reports_patient "
      "idx_lab_reports_patient_created_at idx_lab_reports_status "
      "idx_lab_reports_status_created_at idx_lab_reports_template idx_lab_reports_void "
      "idx_lab_reports_void_created_at "
      "idx_lab_template_fields_template idx_mirror_audit_entity "
      "idx_mirror_audit_entity_time idx_mirror_audit_module_action idx_mirror_audit_module_entity "
      "idx_mirror_audit_newest "
      "idx_mirror_audit_time "
      "idx_op_visits_date idx_op_visits_day_status idx_op_visits_doctor_name "
      "idx_op_visits_patient idx_op_visits_patient_date "
      "idx_patients_created_at idx_patients_legal_name idx_patients_name idx_patients_phone "
      "idx_patients_record_type idx_patients_sync_change idx_pharmacy_links_patient "
      "idx_pharmacy_links_source "
      "idx_pharmacy_local_doctor_names_last_used "
      "idx_products_active_name idx_products_molecule_strength_key idx_products_name "
      "idx_products_reference_product idx_products_trimmed_name "
      "idx_purchase_items_active_product "
      "idx_purchase_items_batch_number idx_purchase_items_expiry idx_purchase_items_in_stock "
      "idx_purchase_items_product idx_purchase_items_product_location "
      "idx_purchase_items_product_stock "
      "idx_purchase_items_purchase idx_purchase_payments_purchase "
      "idx_purchase_payments_purchase_date idx_purchase_return_items_item "
      "idx_purchases_invoice_date idx_purchases_invoice_date_created_at idx_purchases_invoice_day "
      "idx_purchases_is_void "
      "idx_purchases_opening_stock idx_purchases_supplier idx_purchases_supplier_invoice_date "
      "idx_purchases_supplier_latest "
      "idx_report_feed_invoice_payments idx_report_feed_invoices idx_report_feed_ip_admissions "
      "idx_report_feed_lab_reports idx_report_feed_op_visits idx_report_feed_patients "
      "idx_report_feed_products idx_report_feed_purchase_items "
      "idx_report_feed_purchase_payments idx_report_feed_purchase_returns "
      "idx_report_feed_purchases idx_report_feed_sale_returns idx_report_feed_sales "
      "idx_report_feed_supplier_credits idx_report_feed_usg_orders idx_report_feed_xray_orders "
      "idx_report_mirror_dataset_date idx_sale_items_purchase_item idx_sale_items_sale "
      "idx_sale_payments_created_day idx_sale_payments_sale idx_sale_payments_sale_created_at "
      "idx_sale_return_items_return idx_sale_return_items_sale_item "
      "idx_sale_returns_created_day idx_sale_returns_sale idx_sales_bill_date "
      "idx_sales_bill_date_only idx_sales_patient "
      "idx_sales_patient_bill_date idx_sales_status_bill_date idx_storage_locations_name "
      "idx_supplier_credit_apps_credit idx_supplier_credit_apps_purchase "
      "idx_supplier_credit_refunds_credit idx_supplier_credits_supplier "
      "idx_supplier_credits_supplier_created "
      "idx_supplier_orders_contacted idx_supplier_orders_open idx_supplier_orders_supplier "
      "idx_supplier_orders_supplier_open idx_supplier_purchase_dues_supplier "
      "idx_suppliers_name "
      "idx_usg_orders_created_at idx_usg_orders_invoice idx_usg_orders_order_date "
      "idx_usg_orders_patient "
      "idx_usg_orders_patient_created_at idx_usg_orders_void idx_xray_orders_created_at "
      "idx_xray_orders_invoice "
      "idx_xray_orders_order_date idx_xray_orders_patient idx_xray_orders_patient_created_at "
      "idx_xray_orders_void");
  // Indexes that SQLite makes for PRIMARY KEY and UNIQUE constraints have no SQL text. The IS NOT
  // NULL condition leaves them out, so the list holds the indexes made by a CREATE INDEX
  // statement.
  EXPECT_EQ(column_strings(c,
                           "SELECT name FROM sqlite_master WHERE type = 'index' "
                           "AND sql IS NOT NULL ORDER BY name"),
            indexes);

  // Also written in sorted order. The set of names says what is audited at all: the three template
  // tables have an audit trigger for updates but none for inserts, while invoice payments,
  // returns, supplier payments, credit applications and refunds have one for inserts but none for
  // updates. The cases in AuditAndTouchTriggers depend on this, such as the one where new test
  // templates leave no event.
  const std::vector<std::string> triggers = words(
      "audit_search_delete audit_search_insert audit_search_update "
      "product_live_batches_delete product_live_batches_insert product_live_batches_update "
      "report_mirror_audit_search_delete report_mirror_audit_search_insert "
      "report_mirror_audit_search_update supplier_dues_credit_delete supplier_dues_credit_insert "
      "supplier_dues_credit_update supplier_dues_payment_delete supplier_dues_payment_insert "
      "supplier_dues_payment_update supplier_dues_purchase_delete supplier_dues_purchase_insert "
      "supplier_dues_purchase_update supplier_totals_purchase_delete "
      "supplier_totals_purchase_insert supplier_totals_purchase_update "
      "trg_audit_discharge_summaries_insert trg_audit_discharge_summaries_update "
      "trg_audit_doctors_insert trg_audit_doctors_update trg_audit_invoice_payments_insert "
      "trg_audit_invoices_insert trg_audit_invoices_update trg_audit_ip_admissions_insert "
      "trg_audit_ip_admissions_update trg_audit_lab_reports_insert trg_audit_lab_reports_update "
      "trg_audit_lab_templates_update trg_audit_op_visits_insert trg_audit_op_visits_update "
      "trg_audit_patients_insert trg_audit_patients_update trg_audit_products_insert "
      "trg_audit_products_update trg_audit_purchase_items_insert trg_audit_purchase_items_update "
      "trg_audit_purchase_payments_insert trg_audit_purchase_returns_insert "
      "trg_audit_purchases_insert trg_audit_purchases_update trg_audit_sale_payments_insert "
      "trg_audit_sale_payments_update trg_audit_sale_returns_insert trg_audit_sales_insert "
      "trg_audit_sales_update trg_audit_supplier_credit_applications_insert "
      "trg_audit_supplier_credit_refunds_insert trg_audit_supplier_credits_insert "
      "trg_audit_supplier_credits_update trg_audit_suppliers_insert trg_audit_suppliers_update "
      "trg_audit_usg_orders_insert trg_audit_usg_orders_update trg_audit_usg_templates_update "
      "trg_audit_xray_orders_insert trg_audit_xray_orders_update trg_audit_xray_templates_update "
      "trg_billing_item_descriptions_invoice_delete trg_billing_item_descriptions_invoice_insert "
      "trg_billing_item_descriptions_invoice_update trg_billing_item_descriptions_line_delete "
      "trg_billing_item_descriptions_line_insert trg_billing_item_descriptions_line_update "
      "trg_change_clock_doctors_insert trg_change_clock_doctors_update "
      "trg_change_clock_invoice_payments_insert trg_change_clock_invoice_payments_update "
      "trg_change_clock_invoices_insert trg_change_clock_invoices_update "
      "trg_change_clock_ip_admissions_insert trg_change_clock_ip_admissions_update "
      "trg_change_clock_lab_reports_insert trg_change_clock_lab_reports_update "
      "trg_change_clock_lab_test_templates_insert trg_change_clock_lab_test_templates_update "
      "trg_change_clock_op_visits_insert trg_change_clock_op_visits_update "
      "trg_change_clock_patients_insert trg_change_clock_patients_update "
      "trg_change_clock_products_insert trg_change_clock_products_update "
      "trg_change_clock_purchase_items_insert trg_change_clock_purchase_items_update "
      "trg_change_clock_purchase_payments_insert trg_change_clock_purchase_payments_update "
      "trg_change_clock_purchase_returns_insert trg_change_clock_purchase_returns_update "
      "trg_change_clock_purchases_insert trg_change_clock_purchases_update "
      "trg_change_clock_sale_returns_insert trg_change_clock_sale_returns_update "
      "trg_change_clock_sales_insert trg_change_clock_sales_update "
      "trg_change_clock_supplier_credits_insert trg_change_clock_supplier_credits_update "
      "trg_change_clock_usg_orders_insert trg_change_clock_usg_orders_update "
      "trg_change_clock_xray_orders_insert trg_change_clock_xray_orders_update "
      "trg_discharge_summaries_touch_admission_insert "
      "trg_discharge_summaries_touch_admission_update trg_doctors_touch "
      "trg_invoice_payments_touch trg_invoices_touch trg_ip_admissions_touch "
      "trg_lab_reports_touch trg_lab_test_templates_touch trg_op_visits_touch "
      "trg_patient_search_delete trg_patient_search_insert trg_patient_search_rekey "
      "trg_patient_search_update trg_patients_touch "
      "trg_product_search_delete trg_product_search_insert trg_product_search_update "
      "trg_products_touch trg_purchase_items_touch trg_purchase_payments_touch "
      "trg_purchase_returns_touch trg_purchases_touch trg_sale_payments_touch "
      "trg_sale_returns_touch trg_sales_touch trg_supplier_credits_touch trg_usg_orders_touch "
      "trg_xray_orders_touch");
  // Names alone are compared here. What the triggers do is covered by the next test, and the text
  // of the change clock's triggers by the one after it.
  EXPECT_EQ(
      column_strings(c, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
      triggers);

  // Version and description of each applied migration, in ascending order of version, as the query
  // returns them. Versions need not be consecutive: 21, 33 and 36 do not occur. The description
  // does not identify a migration, since "pharmacy sales" stands at both 9 and 20261214213000. The
  // longer versions do not fit in 32 bits, so the type is long long.
  const std::vector<std::pair<long long, std::string>> ledger = {
      {1LL, "init"},
      {2LL, "patient legal name abha"},
      {3LL, "discharge summaries"},
      {4LL, "op service and form25c"},
      {5LL, "procurement core"},
      {6LL, "procurement workflows"},
      {7LL, "users"},
      {8LL, "pharmacy catalog staff orders"},
      {9LL, "pharmacy sales"},
      {10LL, "lab module"},
      {11LL, "lan patient doctor sync"},
      {12LL, "installation module lock"},
      {13LL, "installation module"},
      {14LL, "lab report order date"},
      {15LL, "lab print mrn and sync transport"},
      {16LL, "xray module"},
      {17LL, "usg module"},
      {18LL, "operational query indexes"},
      {19LL, "billing drafts"},
      {20LL, "drug reference and opening stock"},
      {22LL, "pharmacy product archiving"},
      {23LL, "pos session draft"},
      {24LL, "pos session draft session id"},
      {25LL, "pharmacy product composition"},
      {26LL, "flag reference narcotics"},
      {27LL, "purchase history search"},
      {28LL, "pharmacy local doctor names"},
      {29LL, "purchase voids"},
      {30LL, "diagnostic order voids"},
      {31LL, "collapse product composition"},
      {32LL, "installation modules"},
      {34LL, "lan sync default poll interval"},
      {35LL, "restore lan sync config columns"},
      {37LL, "add admin module"},
      {38LL, "rename admin module to reports"},
      {39LL, "lab reference ranges and panels"},
      {40LL, "builtin individual lab tests"},
      {41LL, "lab report order group"},
      {20260730000000LL, "report sync and audit"},
      {20260730000001LL, "add audit source module"},
      {20260730000002LL, "fix ip admission audit triggers"},
      {20260730000003LL, "audit discharge summaries"},
      {20260803000000LL, "audit source module by entity"},
      {20260803010000LL, "op visit cancellation"},
      {20260804000000LL, "correct lab reference ranges"},
      {20260805000000LL, "reseed builtin diagnostic studies"},
      {20260805010000LL, "diagnostic order void reason"},
      {20260820000000LL, "audit context"},
      {20261214100000LL, "billing report indexes"},
      {20261214190500LL, "reception search indexes"},
      {20261214192203LL, "product search"},
      {20261214200000LL, "op visit doctor name index"},
      {20261214201500LL, "diagnostics list indexes"},
      {20261214204500LL, "lan sync window and clashes"},
      {20261214211000LL, "procurement list indexes"},
      {20261214213000LL, "pharmacy sales"},
      {20261214214100LL, "billing item descriptions"},
      {20261214224500LL, "report sync indexes"},
      {20261215024500LL, "patient search newest first"},
      {20261215140000LL, "audit search"},
      {20261215140100LL, "supplier purchase totals"},
      {20261215140200LL, "sale cash round off"},
      {20261216090000LL, "patient search key range"},
      {20261216100000LL, "search index merges"},
      {20261216120000LL, "audit search trigrams only"},
      {20261217090000LL, "legacy payments on bill day"},
      {20261218090000LL, "product live batches"},
      {20261219090000LL, "change clock"},
      {20261220090000LL, "numbers held"},
      {20261221090000LL, "change clock past every stamp"},
      {20261221090100LL, "feed columns move their rows"},
      {20261221090200LL, "audit triggers name their columns"},
      {20261222090000LL, "numbers held below and past the width"},
      {20261222090100LL, "lan sync answer through"},
      {20261223090000LL, "counters carried and history ids"},

  };
  // Reads the length of the checksum instead of its value, so this test pins that one was recorded
  // in the expected size. Its content takes part in the snapshot further down.
  auto rows = c.fetch_all(
      "SELECT version, description, success, length(checksum), execution_time "
      "FROM schema_migrations ORDER BY version");
  // This has to stop the test when it fails. The loop below runs over rows and indexes ledger with
  // the same number, so with more rows than entries it would read past the end of the vector.
  ASSERT_EQ(rows.size(), ledger.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0].as_int(), ledger[i].first);
    EXPECT_EQ(rows[i][1].as_text(), ledger[i].second);
    // The version is added to the messages from here on because the compared values, such as 1 or
    // 48, would not tell which migration failed.
    EXPECT_EQ(rows[i][2].as_int(), 1) << ledger[i].first;
    EXPECT_EQ(rows[i][3].as_int(), 48) << ledger[i].first;
    // The running time differs from one machine and run to the next. Zero is accepted, as a small
    // migration may take less than one unit of whatever is measured.
    EXPECT_GE(rows[i][4].as_int(), 0) << ledger[i].first;
  }
  EXPECT_TRUE(c.fetch_all("PRAGMA foreign_key_check").empty());

  // A second open of the same file applies nothing and seeds nothing.
  const std::string before = snapshot(c);
  // Opens the file a second time while the first pool is still open and its connection still held.
  // The snapshot taken just before is the reference, so installation times and seeded users have
  // to come out unchanged too.
  auto again = kalvix::db::create_pool_at_path(app.db_path());
  {
    // The inner block ends the life of this connection before close() is called on the pool it
    // came from.
    auto other = again->acquire();
    EXPECT_EQ(snapshot(other.get()), before);
  }
  again->close();
}

// One audited change: what audit_events must hold afterwards (nullptr for NULL).
struct Event {
  // Entries are filled in by position, so the order of these fields is the order of the values in
  // the cases. The module is not among them: it follows from the entity through module_of().
  const char* action;
  const char* entity;
  const char* record_id;
  // Where the changed row records a user, that name is expected here: purchases take it from
  // created_by, and a void takes it from voided_by, so 'owner' replaces 'single-user' in that
  // case. For a batch edit it comes from the audit_context row. In the other cases the field is
  // null.
  const char* actor;
  const char* reason;
  // Both JSON texts are compared character by character, so the order of keys and the spelling of
  // numbers count. The two need not have the same keys: an OP visit update lists cancelledAt and
  // cancelReason in the after text but not in the before text. Events for a new row have no before
  // text.
  const char* before;
  const char* after;
};

struct AuditCase {
  // The label is printed with each failure of the case. The SQL may hold several statements, and
  // events lists the audit rows they must add together, in the order written. An empty list is a
  // check too: the script must then leave the trail as it was.
  const char* label;
  const char* sql;
  std::vector<Event> events;
};

// Gives the module expected in source_module for an audited table. The mapping is written out
// here, apart from the database's own, so that a change in the generated column shows up as a
// difference. It depends on the table alone: an invoice counts as reception even when its
// source_type is LAB. A name that is in no list gives "unattributed".
std::string module_of(const std::string& entity) {
  const std::vector<std::pair<std::string, std::string>> modules = {
      {"reception",
       "patients doctors op_visits ip_admissions discharge_summaries invoices invoice_payments"},
      {"pharmacy",
       "sales sale_payments sale_returns purchases purchase_items purchase_returns "
       "purchase_payments supplier_credits supplier_credit_applications supplier_credit_refunds "
       "products suppliers"},
      {"lab",
       "lab_reports lab_test_templates xray_orders xray_test_templates usg_orders "
       "usg_test_templates"},
  };
  for (const auto& [module, entities] : modules) {
    for (const auto& e : words(entities)) {
      // Whole words are compared, not parts of the list's text. A search for "sales" in the joined
      // string would be no better than a substring match, where one table's name may be contained
      // in another's.
      if (e == entity) return module;
    }
  }
  return "unattributed";
}

// Turns NULL into a visible marker so that nullable values can be compared as strings and read in
// a failure message. A NULL and an empty string stay different: the first gives <NULL>, the second
// nothing.
std::string text_or_null(const kalvix::db::Value& v) {
  return v.is_null() ? "<NULL>" : v.as_text();
}

// The counterpart for expected values, where nullptr means NULL. The test for null has to come
// first, because building a std::string from a null pointer is undefined.
std::string text_or_null(const char* s) { return s ? s : "<NULL>"; }

// The cases share one database and run in order, each building on rows that earlier ones left, and
// the touch checks then reuse the same rows. Moving or removing a case can therefore break later
// ones: the purchase needs supplier sup1, its batch needs grn1 and prd1, and the values in a
// before text are those of the last change.
TEST(Schema, AuditAndTouchTriggers) {
  TestApp app;
  auto conn = app.pool().acquire();
  Connection& c = conn.get();

  // Used twice: as the after text when the summary is created and as the before text when it is
  // finalised. The adjacent raw literals join into one line of JSON without blanks, which is the
  // form the trigger writes. Fields without a value appear as null and are not left out.
  const char* const kDischargeDraft =
      R"({"admissionId":"adm1","status":"draft","diagnosis":"Fever","clinicalCourse":null,)"
      R"("conditionAtDischarge":null,"conditionNote":null,"medications":null,)"
      R"("followUpInstructions":null,"followUpDate":null,"dischargingDoctor":null,)"
      R"("dischargeType":null,"finalizedAt":null})";
  // Differs from the draft in status and finalizedAt alone, the two columns that the finalising
  // statement sets.
  const char* const kDischargeFinal =
      R"({"admissionId":"adm1","status":"final","diagnosis":"Fever","clinicalCourse":null,)"
      R"("conditionAtDischarge":null,"conditionNote":null,"medications":null,)"
      R"("followUpInstructions":null,"followUpDate":null,"dischargingDoctor":null,)"
      R"("dischargeType":null,"finalizedAt":"2026-08-09T09:00:00.000Z"})";

  // Number spelling follows the stored type: 500 written to net_amount comes back as 500.0, while
  // a quantity of 100 stays 100. Several cases pin which action wins. An update that sets both the
  // final status and is_void gives "void", not "finalize". A batch update gives "batch_edit" when
  // the mrp changes along with the quantity, and "stock_change" when the quantity changes alone.
  // Cases with an empty list write columns that are not watched, add rows that are not audited, or
  // run under sync suppression.
  const std::vector<AuditCase> cases = {
      {"patient insert",
       "INSERT INTO patients (id, mrn, name, legal_name, phone, age, sex) "
       "VALUES ('pat1', 'P-000001', 'Asha', 'Asha K', '9876543210', 34, 'F')",
       {{"insert", "patients", "pat1", nullptr, nullptr, nullptr,
         R"({"mrn":"P-000001","name":"Asha","phone":"9876543210","age":34,"sex":"F",)"
         R"("recordType":"registered"})"}}},
      {"patient legal name and ABHA id are not watched",
       "UPDATE patients SET legal_name = 'Asha Kumari', abha_id = '12-3456' WHERE id = 'pat1'",
       {}},
      {"patient phone change",
       "UPDATE patients SET phone = '9000000000' WHERE id = 'pat1'",
       {{"update", "patients", "pat1", nullptr, nullptr,
         R"({"mrn":"P-000001","name":"Asha","phone":"9876543210","age":34,"sex":"F","address":null})",
         R"({"mrn":"P-000001","name":"Asha","phone":"9000000000","age":34,"sex":"F","address":null})"}}},
      {"doctor insert",
       "INSERT INTO doctors (id, name, registration_number, phone) "
       "VALUES ('doc1', 'Dr Rao', 'KMC-1', '111')",
       {{"insert", "doctors", "doc1", nullptr, nullptr, nullptr,
         R"({"name":"Dr Rao","registrationNumber":"KMC-1"})"}}},
      {"doctor degree is not watched", "UPDATE doctors SET degree = 'MD' WHERE id = 'doc1'", {}},
      {"doctor phone change",
       "UPDATE doctors SET phone = '222' WHERE id = 'doc1'",
       {{"update", "doctors", "doc1", nullptr, nullptr,
         R"({"name":"Dr Rao","registrationNumber":"KMC-1","phone":"111"})",
         R"({"name":"Dr Rao","registrationNumber":"KMC-1","phone":"222"})"}}},
      {"OP visit insert",
       "INSERT INTO op_visits (id, visit_number, patient_id, visit_date, doctor_name, department) "
       "VALUES ('opv1', 'RPN/2026/08/0001', 'pat1', '2026-08-05T10:00:00.000Z', 'Dr Rao', "
       "'General')",
       {{"insert", "op_visits", "opv1", nullptr, nullptr, nullptr,
         R"({"visitNumber":"RPN/2026/08/0001","patientId":"pat1",)"
         R"("visitDate":"2026-08-05T10:00:00.000Z","doctorName":"Dr Rao","department":"General",)"
         R"("status":"open"})"}}},
      {"OP visit department change",
       "UPDATE op_visits SET department = 'Ortho' WHERE id = 'opv1'",
       {{"update", "op_visits", "opv1", nullptr, nullptr,
         R"({"status":"open","doctorName":"Dr Rao","department":"General"})",
         R"({"status":"open","doctorName":"Dr Rao","department":"Ortho","cancelledAt":null,)"
         R"("cancelReason":null})"}}},
      {"OP visit cancellation carries its reason",
       "UPDATE op_visits SET status = 'cancelled', cancelled_at = '2026-08-05T11:00:00.000Z', "
       "cancel_reason = 'Patient left' WHERE id = 'opv1'",
       {{"cancel", "op_visits", "opv1", nullptr, "Patient left",
         R"({"status":"open","doctorName":"Dr Rao","department":"Ortho"})",
         R"({"status":"cancelled","doctorName":"Dr Rao","department":"Ortho",)"
         R"("cancelledAt":"2026-08-05T11:00:00.000Z","cancelReason":"Patient left"})"}}},
      {"a later change of the cancel reason alone",
       "UPDATE op_visits SET cancel_reason = 'Left early' WHERE id = 'opv1'",
       {}},
      {"admission insert",
       "INSERT INTO ip_admissions (id, admission_number, patient_id, admitted_at, ward, "
       "admitting_doctor) VALUES ('adm1', 'RPN/2026/08/0002', 'pat1', "
       "'2026-08-05T09:00:00.000Z', 'Ward A', 'Dr Rao')",
       {{"insert", "ip_admissions", "adm1", nullptr, nullptr, nullptr,
         R"({"admissionNumber":"RPN/2026/08/0002","patientId":"pat1",)"
         R"("admittedAt":"2026-08-05T09:00:00.000Z","ward":"Ward A","admittingDoctor":"Dr Rao",)"
         R"("status":"admitted"})"}}},
      {"discharge summary draft",
       "INSERT INTO discharge_summaries (id, admission_id, diagnosis) "
       "VALUES ('dis1', 'adm1', 'Fever')",
       {{"create", "discharge_summaries", "dis1", nullptr, nullptr, nullptr, kDischargeDraft}}},
      {"discharge summary finalised",
       "UPDATE discharge_summaries SET status = 'final', "
       "finalized_at = '2026-08-09T09:00:00.000Z' WHERE id = 'dis1'",
       {{"discharge", "discharge_summaries", "dis1", nullptr, nullptr, kDischargeDraft,
         kDischargeFinal}}},
      {"admission discharged",
       "UPDATE ip_admissions SET status = 'discharged', "
       "discharged_at = '2026-08-09T09:00:00.000Z' WHERE id = 'adm1'",
       {{"discharge", "ip_admissions", "adm1", nullptr, nullptr,
         R"({"status":"admitted","ward":"Ward A","bedNumber":null,"dischargedAt":null})",
         R"({"status":"discharged","ward":"Ward A","bedNumber":null,)"
         R"("dischargedAt":"2026-08-09T09:00:00.000Z"})"}}},
      {"invoice insert (a lab bill is still a reception event)",
       "INSERT INTO invoices (id, invoice_number, patient_id, source_type, invoice_date, "
       "gross_amount, net_amount) VALUES ('inv1', 'LAB/2026/08/0001', 'pat1', 'LAB', "
       "'2026-08-05T10:00:00.000Z', 500, 500)",
       {{"insert", "invoices", "inv1", nullptr, nullptr, nullptr,
         R"({"invoiceNumber":"LAB/2026/08/0001","sourceType":"LAB",)"
         R"("invoiceDate":"2026-08-05T10:00:00.000Z","netAmount":500.0,"paymentStatus":"pending"})"}}},
      {"invoice payment insert",
       "INSERT INTO invoice_payments (id, invoice_id, amount, payment_mode, reference_number, "
       "paid_at) VALUES ('pay1', 'inv1', 500, 'UPI', 'U1', '2026-08-05T10:05:00.000Z')",
       {{"insert", "invoice_payments", "pay1", nullptr, nullptr, nullptr,
         R"({"invoiceId":"inv1","amount":500.0,"paymentMode":"UPI","referenceNumber":"U1",)"
         R"("paidAt":"2026-08-05T10:05:00.000Z"})"}}},
      {"invoice settled",
       "UPDATE invoices SET amount_paid = 500, payment_status = 'paid' WHERE id = 'inv1'",
       {{"update", "invoices", "inv1", nullptr, nullptr,
         R"({"paymentStatus":"pending","amountPaid":0.0,"discountAmount":0.0,"netAmount":500.0})",
         R"({"paymentStatus":"paid","amountPaid":500.0,"discountAmount":0.0,"netAmount":500.0})"}}},
      {"invoice gross amount is not watched",
       "UPDATE invoices SET gross_amount = 600 WHERE id = 'inv1'",
       {}},
      {"supplier insert",
       "INSERT INTO suppliers (id, name, phone) VALUES ('sup1', 'MedCo', '555')",
       {{"insert", "suppliers", "sup1", nullptr, nullptr, nullptr,
         R"({"name":"MedCo","phone":"555"})"}}},
      {"supplier address",
       "UPDATE suppliers SET address = 'Main Rd' WHERE id = 'sup1'",
       {{"update", "suppliers", "sup1", nullptr, nullptr,
         R"({"name":"MedCo","phone":"555","address":null})",
         R"({"name":"MedCo","phone":"555","address":"Main Rd"})"}}},
      {"product insert",
       "INSERT INTO products (id, name, item_type, drug_schedule) "
       "VALUES ('prd1', 'Paracetamol 500', 'Tablet', 'H')",
       {{"insert", "products", "prd1", nullptr, nullptr, nullptr,
         R"({"name":"Paracetamol 500","itemType":"Tablet","drugSchedule":"H","isNarcotic":0})"}}},
      {"product composition keys are not watched",
       "UPDATE products SET molecule_key = 'paracetamol', hsn_code = '3004' WHERE id = 'prd1'",
       {}},
      {"product GST change",
       "UPDATE products SET gst_percent = 12 WHERE id = 'prd1'",
       {{"update", "products", "prd1", nullptr, nullptr,
         R"({"name":"Paracetamol 500","archivedAt":null,"drugSchedule":"H","isNarcotic":0,)"
         R"("gstPercent":0.0,"minimumStock":0})",
         R"({"name":"Paracetamol 500","archivedAt":null,"drugSchedule":"H","isNarcotic":0,)"
         R"("gstPercent":12.0,"minimumStock":0})"}}},
      {"product archived",
       "UPDATE products SET archived_at = '2026-08-06T00:00:00.000Z' WHERE id = 'prd1'",
       {{"archive", "products", "prd1", nullptr, nullptr,
         R"({"name":"Paracetamol 500","archivedAt":null,"drugSchedule":"H","isNarcotic":0,)"
         R"("gstPercent":12.0,"minimumStock":0})",
         R"({"name":"Paracetamol 500","archivedAt":"2026-08-06T00:00:00.000Z","drugSchedule":"H",)"
         R"("isNarcotic":0,"gstPercent":12.0,"minimumStock":0})"}}},
      {"product restored",
       "UPDATE products SET archived_at = NULL WHERE id = 'prd1'",
       {{"restore", "products", "prd1", nullptr, nullptr,
         R"({"name":"Paracetamol 500","archivedAt":"2026-08-06T00:00:00.000Z","drugSchedule":"H",)"
         R"("isNarcotic":0,"gstPercent":12.0,"minimumStock":0})",
         R"({"name":"Paracetamol 500","archivedAt":null,"drugSchedule":"H","isNarcotic":0,)"
         R"("gstPercent":12.0,"minimumStock":0})"}}},
      {"purchase insert",
       "INSERT INTO purchases (id, grn_number, supplier_id, invoice_number, invoice_date, "
       "total_amount, created_by) VALUES ('grn1', 'GRN/2026/08/0001', 'sup1', 'S-77', "
       "'2026-08-04', 1000, 'single-user')",
       {{"insert", "purchases", "grn1", "single-user", nullptr, nullptr,
         R"({"grnNumber":"GRN/2026/08/0001","invoiceNumber":"S-77","invoiceDate":"2026-08-04",)"
         R"("totalAmount":1000.0,"isOpeningStock":0})"}}},
      {"purchase total change",
       "UPDATE purchases SET total_amount = 900 WHERE id = 'grn1'",
       {{"update", "purchases", "grn1", "single-user", nullptr,
         R"({"grnNumber":"GRN/2026/08/0001","totalAmount":1000.0,"isVoid":0})",
         R"({"grnNumber":"GRN/2026/08/0001","totalAmount":900.0,"isVoid":0,"voidedAt":null,)"
         R"("voidedBy":null})"}}},
      {"batch insert",
       "INSERT INTO purchase_items (id, purchase_id, line_number, product_id, batch_number, "
       "expiry_date, quantity, free_quantity, current_quantity, purchase_price, mrp) "
       "VALUES ('bat1', 'grn1', 1, 'prd1', 'B1', '2027-12-31', 100, 10, 110, 1.5, 2.5)",
       {{"insert", "purchase_items", "bat1", nullptr, nullptr, nullptr,
         R"({"purchaseId":"grn1","productId":"prd1","batchNumber":"B1","expiryDate":"2027-12-31",)"
         R"("quantity":100,"freeQuantity":10,"purchasePrice":1.5,"mrp":2.5,"salePrice":null})"}}},
      {"stock change without an audit context",
       "UPDATE purchase_items SET current_quantity = 105 WHERE id = 'bat1'",
       {{"stock_change", "purchase_items", "bat1", nullptr, nullptr,
         R"({"batchNumber":"B1","expiryDate":"2027-12-31","purchasePrice":1.5,"mrp":2.5,)"
         R"("salePrice":null,"storageLocationId":null,"currentQuantity":110,"archivedAt":null})",
         R"({"batchNumber":"B1","expiryDate":"2027-12-31","purchasePrice":1.5,"mrp":2.5,)"
         R"("salePrice":null,"storageLocationId":null,"currentQuantity":105,"archivedAt":null})"}}},
      {"batch edit names actor and reason from the audit context",
       "INSERT INTO audit_context (id, actor, reason) VALUES (1, 'single-user', 'Recount');"
       "UPDATE purchase_items SET mrp = 3, current_quantity = 100 WHERE id = 'bat1';"
       "DELETE FROM audit_context",
       {{"batch_edit", "purchase_items", "bat1", "single-user", "Recount",
         R"({"batchNumber":"B1","expiryDate":"2027-12-31","purchasePrice":1.5,"mrp":2.5,)"
         R"("salePrice":null,"storageLocationId":null,"currentQuantity":105,"archivedAt":null})",
         R"({"batchNumber":"B1","expiryDate":"2027-12-31","purchasePrice":1.5,"mrp":3.0,)"
         R"("salePrice":null,"storageLocationId":null,"currentQuantity":100,"archivedAt":null})"}}},
      {"supplier payment insert",
       "INSERT INTO purchase_payments (id, purchase_id, payment_mode_id, payment_mode_name, "
       "amount, reference_number, payment_date, created_by) VALUES ('pp1', 'grn1', 'upi', 'UPI', "
       "400, 'R9', '2026-08-05', 'single-user')",
       {{"insert", "purchase_payments", "pp1", "single-user", nullptr, nullptr,
         R"({"purchaseId":"grn1","paymentMode":"UPI","amount":400.0,"paymentDate":"2026-08-05",)"
         R"("referenceNumber":"R9"})"}}},
      {"purchase return insert",
       "INSERT INTO purchase_returns (id, return_number, purchase_id, remarks, total_value, "
       "created_by) VALUES ('prt1', 'PRT/2026/08/0001', 'grn1', 'Damaged', 30, 'single-user')",
       {{"insert", "purchase_returns", "prt1", "single-user", "Damaged", nullptr,
         R"({"returnNumber":"PRT/2026/08/0001","purchaseId":"grn1","totalValue":30.0})"}}},
      {"supplier credit insert",
       "INSERT INTO supplier_credits (id, supplier_id, source_type, return_number, "
       "original_amount, remaining_amount, status) VALUES ('cr1', 'sup1', 'purchase_return', "
       "'PRT/2026/08/0001', 30, 30, 'open')",
       {{"insert", "supplier_credits", "cr1", nullptr, nullptr, nullptr,
         R"({"supplierId":"sup1","sourceType":"purchase_return","returnNumber":"PRT/2026/08/0001",)"
         R"("originalAmount":30.0,"status":"open"})"}}},
      {"supplier credit applied",
       "INSERT INTO supplier_credit_applications (id, credit_id, purchase_id, amount, settled_by) "
       "VALUES ('app1', 'cr1', 'grn1', 10, 'single-user')",
       {{"insert", "supplier_credit_applications", "app1", "single-user", nullptr, nullptr,
         R"({"creditId":"cr1","purchaseId":"grn1","amount":10.0})"}}},
      {"supplier credit balance",
       "UPDATE supplier_credits SET remaining_amount = 20, status = 'partially_used' "
       "WHERE id = 'cr1'",
       {{"update", "supplier_credits", "cr1", nullptr, nullptr,
         R"({"remainingAmount":30.0,"status":"open"})",
         R"({"remainingAmount":20.0,"status":"partially_used"})"}}},
      {"supplier credit refund",
       "INSERT INTO supplier_credit_refunds (id, credit_id, amount, notes, settled_by) "
       "VALUES ('ref1', 'cr1', 20, 'Cash back', 'single-user')",
       {{"insert", "supplier_credit_refunds", "ref1", "single-user", "Cash back", nullptr,
         R"({"creditId":"cr1","amount":20.0})"}}},
      {"purchase void names the voiding user",
       "UPDATE purchases SET is_void = 1, voided_at = '2026-08-07T00:00:00.000Z', "
       "voided_by = 'owner' WHERE id = 'grn1'",
       {{"void", "purchases", "grn1", "owner", nullptr,
         R"({"grnNumber":"GRN/2026/08/0001","totalAmount":900.0,"isVoid":0})",
         R"({"grnNumber":"GRN/2026/08/0001","totalAmount":900.0,"isVoid":1,)"
         R"("voidedAt":"2026-08-07T00:00:00.000Z","voidedBy":"owner"})"}}},
      {"sale insert",
       "INSERT INTO sales (id, bill_number, patient_id, patient_name_snapshot, bill_date, "
       "net_amount, created_by) VALUES ('sal1', 'PRM/2026/08/0001', 'pat1', 'Asha', "
       "'2026-08-05T12:00:00.000Z', 55, 'pharmacy')",
       {{"insert", "sales", "sal1", "pharmacy", nullptr, nullptr,
         R"({"billNumber":"PRM/2026/08/0001","billDate":"2026-08-05T12:00:00.000Z",)"
         R"("patientName":"Asha","netAmount":55.0,"paymentStatus":"pending",)"
         R"("billStatus":"completed"})"}}},
      {"sale payment insert",
       "INSERT INTO sale_payments (id, sale_id, payment_mode, amount, reference_number) "
       "VALUES ('sp1', 'sal1', 'Cash', 55, 'C1')",
       {{"insert", "sale_payments", "sp1", nullptr, nullptr, nullptr,
         R"({"saleId":"sal1","paymentMode":"Cash","amount":55.0,"referenceNumber":"C1"})"}}},
      {"sale paid",
       "UPDATE sales SET amount_paid = 55, payment_status = 'paid' WHERE id = 'sal1'",
       {{"update", "sales", "sal1", "pharmacy", nullptr,
         R"({"billNumber":"PRM/2026/08/0001","billStatus":"completed","paymentStatus":"pending",)"
         R"("amountPaid":0.0})",
         R"({"billNumber":"PRM/2026/08/0001","billStatus":"completed","paymentStatus":"paid",)"
         R"("amountPaid":55.0,"voidedAt":null})"}}},
      {"sale return insert",
       "INSERT INTO sale_returns (id, return_number, sale_id, remarks, refund_amount, "
       "refund_mode, created_by) VALUES ('srt1', 'SRT/2026/08/0001', 'sal1', 'Wrong item', 11, "
       "'Cash', 'pharmacy')",
       {{"insert", "sale_returns", "srt1", "pharmacy", "Wrong item", nullptr,
         R"({"returnNumber":"SRT/2026/08/0001","saleId":"sal1","refundAmount":11.0,)"
         R"("refundMode":"Cash"})"}}},
      {"sale void",
       "UPDATE sales SET bill_status = 'cancelled', void_reason = 'Duplicate', "
       "voided_at = '2026-08-05T13:00:00.000Z' WHERE id = 'sal1'",
       {{"void", "sales", "sal1", "pharmacy", "Duplicate",
         R"({"billNumber":"PRM/2026/08/0001","billStatus":"completed","paymentStatus":"paid",)"
         R"("amountPaid":55.0})",
         R"({"billNumber":"PRM/2026/08/0001","billStatus":"cancelled","paymentStatus":"paid",)"
         R"("amountPaid":55.0,"voidedAt":"2026-08-05T13:00:00.000Z"})"}}},
      {"sale payment void",
       "UPDATE sale_payments SET is_void = 1 WHERE id = 'sp1'",
       {{"void", "sale_payments", "sp1", nullptr, nullptr,
         R"({"saleId":"sal1","amount":55.0,"isVoid":0})",
         R"({"saleId":"sal1","amount":55.0,"isVoid":1})"}}},
      {"lab report insert",
       "INSERT INTO lab_reports (id, patient_id, template_id, template_name, report_type, "
       "doctor_name, invoice_id, order_date, order_group_id) VALUES ('lr1', 'pat1', "
       "'lab_tmpl_cbc', 'CBC', 'panel', 'Dr Rao', 'inv1', '2026-08-05', 'inv1')",
       {{"insert", "lab_reports", "lr1", nullptr, nullptr, nullptr,
         R"({"templateName":"CBC","patientId":"pat1","orderDate":"2026-08-05","status":"ordered",)"
         R"("doctorName":"Dr Rao","invoiceId":"inv1"})"}}},
      {"lab notes are not watched",
       "UPDATE lab_reports SET notes = 'ok', print_mrn = 'P-9' WHERE id = 'lr1'",
       {}},
      {"lab report finalised",
       "UPDATE lab_reports SET status = 'final', finalized_at = '2026-08-05T15:00:00.000Z' "
       "WHERE id = 'lr1'",
       {{"finalize", "lab_reports", "lr1", nullptr, nullptr,
         R"({"templateName":"CBC","status":"ordered","isVoid":0,"orderDate":"2026-08-05"})",
         R"({"templateName":"CBC","status":"final","isVoid":0,"orderDate":"2026-08-05",)"
         R"("voidedAt":null,"finalizedAt":"2026-08-05T15:00:00.000Z"})"}}},
      {"finalising and voiding in one update is a void",
       "INSERT INTO lab_reports (id, patient_id, template_id, template_name, report_type) "
       "VALUES ('lr2', 'pat1', 'lab_tmpl_rft', 'RFT', 'panel');"
       "UPDATE lab_reports SET status = 'final', is_void = 1 WHERE id = 'lr2'",
       {{"insert", "lab_reports", "lr2", nullptr, nullptr, nullptr,
         R"({"templateName":"RFT","patientId":"pat1","orderDate":null,"status":"ordered",)"
         R"("doctorName":null,"invoiceId":null})"},
        {"void", "lab_reports", "lr2", nullptr, nullptr,
         R"({"templateName":"RFT","status":"ordered","isVoid":0,"orderDate":null})",
         R"({"templateName":"RFT","status":"final","isVoid":1,"orderDate":null,"voidedAt":null,)"
         R"("finalizedAt":null})"}}},
      {"new test templates are not audited",
       "INSERT INTO lab_test_templates (id, name, report_type) VALUES ('tmpl1', 'Custom', "
       "'panel'); INSERT INTO xray_test_templates (id, name) VALUES ('tmpl2', 'Custom')",
       {}},
      {"lab test price change",
       "UPDATE lab_test_templates SET default_price = 350 WHERE id = 'lab_tmpl_cbc'",
       {{"price_change", "lab_test_templates", "lab_tmpl_cbc", nullptr, nullptr,
         R"({"name":"CBC","defaultPrice":300.0})", R"({"name":"CBC","defaultPrice":350.0})"}}},
      {"X-ray study rename",
       "UPDATE xray_test_templates SET name = 'Knee AP/Lateral' WHERE id = 'xray_tmpl_knee'",
       {{"update", "xray_test_templates", "xray_tmpl_knee", nullptr, nullptr,
         R"({"name":"Knee","defaultPrice":300.0})",
         R"({"name":"Knee AP/Lateral","defaultPrice":300.0})"}}},
      {"USG study price change",
       "UPDATE usg_test_templates SET default_price = 550 WHERE id = 'usg_tmpl_kub'",
       {{"price_change", "usg_test_templates", "usg_tmpl_kub", nullptr, nullptr,
         R"({"name":"USG KUB","defaultPrice":450.0})",
         R"({"name":"USG KUB","defaultPrice":550.0})"}}},
      {"X-ray order insert",
       "INSERT INTO xray_orders (id, patient_id, template_id, template_name, invoice_id, "
       "order_date) VALUES ('xo1', 'pat1', 'xray_tmpl_chest_pa', 'Chest PA View', 'inv1', "
       "'2026-08-05')",
       {{"insert", "xray_orders", "xo1", nullptr, nullptr, nullptr,
         R"({"templateName":"Chest PA View","patientId":"pat1","orderDate":"2026-08-05",)"
         R"("invoiceId":"inv1"})"}}},
      {"X-ray order void",
       "UPDATE xray_orders SET is_void = 1, voided_at = '2026-08-05T16:00:00.000Z', "
       "void_reason = 'cancelled' WHERE id = 'xo1'",
       {{"void", "xray_orders", "xo1", nullptr, nullptr,
         R"({"templateName":"Chest PA View","isVoid":0})",
         R"({"templateName":"Chest PA View","isVoid":1,"voidedAt":"2026-08-05T16:00:00.000Z"})"}}},
      {"USG order insert",
       "INSERT INTO usg_orders (id, patient_id, template_id, template_name, order_date) "
       "VALUES ('uo1', 'pat1', 'usg_tmpl_pelvis', 'USG Pelvis', '2026-08-05')",
       {{"insert", "usg_orders", "uo1", nullptr, nullptr, nullptr,
         R"({"templateName":"USG Pelvis","patientId":"pat1","orderDate":"2026-08-05",)"
         R"("invoiceId":null})"}}},
      {"USG order void",
       "UPDATE usg_orders SET is_void = 1 WHERE id = 'uo1'",
       {{"void", "usg_orders", "uo1", nullptr, nullptr,
         R"({"templateName":"USG Pelvis","isVoid":0})",
         R"({"templateName":"USG Pelvis","isVoid":1,"voidedAt":null})"}}},
      {"rows applied by installation sync are not audited",
       "INSERT INTO sync_write_suppression (id) VALUES (1);"
       "INSERT INTO patients (id, name, legal_name, phone) VALUES ('pat2', 'Ravi', 'Ravi', '1');"
       "UPDATE patients SET phone = '2' WHERE id = 'pat2';"
       "INSERT INTO doctors (id, name, registration_number) VALUES ('doc2', 'Dr Sen', 'KMC-2');"
       "UPDATE doctors SET name = 'Dr A Sen' WHERE id = 'doc2';"
       "DELETE FROM sync_write_suppression",
       {}},
  };

  // The id of an audit row is not predictable, so its form alone is checked: 32 hexadecimal digits
  // in lower case.
  const std::regex hex32("^[0-9a-f]{32}$");
  for (const auto& tc : cases) {
    // Adds the label to any failure inside this pass of the loop. All cases go through the same
    // assertions, so the source position would not tell them apart.
    SCOPED_TRACE(tc.label);
    // Marks the end of the trail before the script runs, so that the query afterwards finds just
    // the rows this case added. On an empty table MAX gives NULL, which COALESCE turns into 0, and
    // the first event is then found by seq > 0.
    const auto last = c.scalar("SELECT COALESCE(MAX(seq), 0) FROM audit_events").as_int();
    // Runs as a script because some cases hold several statements. The batch edit puts a row in
    // audit_context, updates, and deletes the row again. Without that delete, its actor and reason
    // could carry over into later cases that expect none.
    c.exec_script(tc.sql);
    // Sorting by seq gives the order in which the events were written. It matters for the case
    // with two events, where the insert has to come before the void.
    auto rows = c.fetch_all(
        "SELECT action, entity, record_id, actor, reason, before_json, after_json, "
        "source_module, id FROM audit_events WHERE seq > ?1 ORDER BY seq",
        {last});
    // Ends the whole test on a mismatch, since the loop below indexes both lists with one counter
    // and later cases build on this one. For a case without events this line is the actual check,
    // as the loop then has nothing to do.
    ASSERT_EQ(rows.size(), tc.events.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Event& e = tc.events[i];
      EXPECT_EQ(rows[i][0].as_text(), e.action);
      EXPECT_EQ(rows[i][1].as_text(), e.entity);
      EXPECT_EQ(rows[i][2].as_text(), e.record_id);
      // Actor, reason and the two JSON texts may be NULL, so both sides go through text_or_null().
      // Action, entity and record id are set in each expected event and are compared directly.
      EXPECT_EQ(text_or_null(rows[i][3]), text_or_null(e.actor));
      EXPECT_EQ(text_or_null(rows[i][4]), text_or_null(e.reason));
      EXPECT_EQ(text_or_null(rows[i][5]), text_or_null(e.before));
      EXPECT_EQ(text_or_null(rows[i][6]), text_or_null(e.after));
      // source_module is a generated column, so this checks the expression in the table definition
      // against module_of() for every event that the cases produce.
      EXPECT_EQ(rows[i][7].as_text(), module_of(e.entity));
      EXPECT_TRUE(std::regex_match(rows[i][8].as_text(), hex32));
    }
  }

  // Touch triggers: a watched change (of a column a window shows) stamps updated_at, an
  // unwatched one does not, and a statement that sets updated_at itself keeps its own value.
  // Where a window shows every column, the unwatched write leaves them as they are.
  struct TouchCase {
    // One row to update and two ways to do it. watched and unwatched are the assignments that go
    // after SET, without the keyword, because the loops below combine them with an updated_at of
    // their own.
    const char* table;
    const char* id;
    // Runs several times on the same row, so it has to change the value each time. That is why
    // these expressions build on the current value: adding 1, appending '!', switching between 0
    // and 1, or between 'inv1' and NULL. COALESCE is needed where the column may be NULL, since
    // NULL || '!' stays NULL and would be no change.
    const char* watched;
    // Either writes a column that is not watched, such as notes, or assigns a watched column its
    // own value, as in name = name. The second form shows that naming a column in SET is not
    // enough: its value has to differ.
    const char* unwatched;
    // Set for patients and doctors. For these, a watched write under sync suppression must leave
    // updated_at alone, whereas the other tables get a time from their touch trigger.
    bool copied_from_host = false;  // the rows installation sync copies from the host
  };
  // The ids belong to rows made by the audit cases above, so each entry depends on its case having
  // run. tmpl1 is the template inserted by the case about new templates. The cancel_reason
  // expression needs no COALESCE because that visit already has a reason by then.
  const std::vector<TouchCase> touches = {
      {"sales", "sal1", "amount_paid = amount_paid + 1", "mrn_snapshot = 'x'"},
      {"purchases", "grn1", "total_amount = total_amount + 1", "notes = 'x'"},
      {"purchase_items", "bat1", "current_quantity = current_quantity + 1", "line_total = 9"},
      {"op_visits", "opv1", "cancel_reason = cancel_reason || '!'", "notes = 'x'"},
      {"ip_admissions", "adm1", "bed_number = COALESCE(bed_number, '') || '!'", "reason = 'x'"},
      {"invoices", "inv1", "gross_amount = gross_amount + 1", "source_id = 'x'"},
      {"xray_orders", "xo1", "invoice_id = CASE WHEN invoice_id IS NULL THEN 'inv1' END",
       "print_mrn = 1 - print_mrn"},
      {"usg_orders", "uo1", "doctor_name = COALESCE(doctor_name, '') || '!'", "void_reason = 'x'"},
      {"sale_payments", "sp1", "is_void = 1 - is_void", "payer_name = 'x'"},
      {"supplier_credits", "cr1", "remaining_amount = remaining_amount + 1", "expires_at = 'x'"},
      {"lab_reports", "lr1", "invoice_id = CASE WHEN invoice_id IS NULL THEN 'inv1' END",
       "notes = 'x'"},
      {"invoice_payments", "pay1", "reference_number = COALESCE(reference_number, '') || '!'",
       "amount = amount"},
      {"sale_returns", "srt1", "refund_amount = refund_amount + 1", "refund_reference = 'x'"},
      {"purchase_returns", "prt1", "total_value = total_value + 1", "remarks = remarks"},
      {"purchase_payments", "pp1", "amount = amount + 1", "notes = 'x'"},
      {"products", "prd1", "gst_percent = gst_percent + 1", "hsn_code = 'x'"},
      {"lab_test_templates", "tmpl1", "default_price = default_price + 1",
       "is_builtin = 1 - is_builtin"},
      {"patients", "pat1", "legal_name = legal_name || '!'", "name = name", true},
      {"doctors", "doc1", "degree = COALESCE(degree, '') || '!'", "name = name", true},
  };
  // The form of a change time: date and time with milliseconds, ending in Z. Every part has a
  // fixed width, so comparing two such texts also compares the times: "2026-08-05T10:00:00.000Z"
  // is less than "2026-08-05T10:05:00.000Z". The EXPECT_GT checks further down depend on this.
  const std::regex iso(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$)");
  // The touch triggers by themselves, as they run where the change clock draws no time (rows
  // copied from another computer).
  c.execute("INSERT INTO sync_write_suppression (id) VALUES (1)");
  // First round, with the suppression row in place. Each table goes through three writes:
  // unwatched, watched, and watched with a time given by the statement itself.
  for (const auto& t : touches) {
    SCOPED_TRACE(t.table);
    const std::string table = t.table;
    const std::string where = std::string(" WHERE id = '") + t.id + "'";
    // Reads the row again on each call, so the same expression can be used after every write.
    auto stamp = [&] { return c.scalar("SELECT updated_at FROM " + table + where); };
    // Clears the time first. After that any stamp is visible as a value that is not NULL, with no
    // need to compare two times that may fall in the same millisecond.
    c.execute("UPDATE " + table + " SET updated_at = NULL" + where);
    c.execute("UPDATE " + table + " SET " + t.unwatched + where);
    EXPECT_TRUE(stamp().is_null());
    c.execute("UPDATE " + table + " SET " + t.watched + where);
    if (t.copied_from_host) {
      // A copy of the host's row keeps the host's change time, whatever was written.
      EXPECT_TRUE(stamp().is_null());
      // The remaining checks expect a stamp from the touch trigger, which these two tables must
      // not get here, so they are skipped.
      continue;
    }
    // Stops the test if the stamp is missing, because the next line reads it as text.
    ASSERT_FALSE(stamp().is_null());
    EXPECT_TRUE(std::regex_match(stamp().as_text(), iso)) << stamp().as_text();
    // 'kept' has no resemblance to a time, so finding it afterwards proves that no trigger
    // replaced it. The touch triggers fire only when updated_at is the same before and after the
    // statement, and here it goes from a stamp to 'kept'.
    c.execute("UPDATE " + table + " SET " + t.watched + ", updated_at = 'kept'" + where);
    EXPECT_EQ(stamp().as_text(), "kept");
  }
  // Brings the change clock back in for the second round. The rows enter it with what the first
  // round left: 'kept' in updated_at for most tables and NULL for patients and doctors.
  c.execute("DELETE FROM sync_write_suppression");
  // Elsewhere the time of every table a window reads is the change clock's, even with the
  // computer's clock an hour behind the last time it handed out, and even where the statement
  // gave one of its own. (Sale payments are read by no window.)
  c.execute(
      "INSERT OR REPLACE INTO counters (counter_key, next_value) VALUES ('change_clock', "
      "CAST(round((julianday('now', '+1 hour') - 2440587.5) * 86400000) AS INTEGER))");
  // The counter was just set in milliseconds since 1970: julianday 2440587.5 is the start of that
  // year and a day has 86400000 ms, so one hour puts it 3600000 ahead. Stamps taken from the
  // computer's time alone would now be smaller than the last one handed out, and the EXPECT_GT
  // checks would fail. They pass when the clock goes on from its last value.
  for (const auto& t : touches) {
    // The comparison goes through std::string because == on two const char* values compares
    // addresses, not text.
    if (std::string(t.table) == "sale_payments") continue;
    SCOPED_TRACE(t.table);
    const std::string where = std::string(" WHERE id = '") + t.id + "'";
    auto stamp = [&] { return c.scalar(std::string("SELECT updated_at FROM ") + t.table + where); };
    // Reads the last time the clock handed out in the text form used by updated_at, so that the
    // two can be compared directly. The counter itself holds a number.
    auto last = [&] { return c.scalar("SELECT stamp FROM change_clock_stamp").as_text(); };
    // Taken once per table, before its three writes. Both later comparisons are against this
    // value.
    const std::string before = last();
    // An unwatched write must not draw a time at all, so the clock is checked here and not the
    // row. The row may still hold 'kept' or NULL from the first round.
    c.execute(std::string("UPDATE ") + t.table + " SET " + t.unwatched + where);
    EXPECT_EQ(last(), before);
    c.execute(std::string("UPDATE ") + t.table + " SET " + t.watched + where);
    // Newer than the last time handed out, although the computer's clock is an hour behind it.
    EXPECT_GT(stamp().as_text(), before);
    // The row holds exactly the time the clock gave last. This check is needed beside the one
    // above: a row still holding 'kept' would pass as greater, since 'k' sorts after any digit.
    EXPECT_EQ(stamp().as_text(), last());
    // The same statement as in the first round with the opposite result: while the clock is at
    // work, a time given by the statement is replaced by the clock's.
    c.execute(std::string("UPDATE ") + t.table + " SET " + t.watched + ", updated_at = 'kept'" +
              where);
    EXPECT_GT(stamp().as_text(), before);
    // Shows that 'kept' is gone. The comparison before it could not show that alone, because
    // 'kept' sorts after every stamp.
    EXPECT_EQ(stamp().as_text(), last());
  }
}

// The change clock's triggers are one text over every table a change window reads: the insert
// and the update trigger of each are those of `patients` with its own name and creation column,
// and each has a touch trigger that gives a row the time the clock hands out next.
TEST(Schema, TheChangeClocksTriggersAreAlikeOnEveryTableAWindowReads) {
  // Compares trigger texts as stored in sqlite_master, which keeps a CREATE statement's body as it
  // was written. A difference in spacing or line breaks therefore fails as much as one in meaning.
  // When a feed starts to read a new table, this test asks for an entry in the map below, the two
  // clock triggers and a touch trigger, all worded like those of patients.
  TestApp app;
  auto conn = app.pool().acquire();
  Connection& c = conn.get();
  // Each table with the column that is a row's change time until it is first changed.
  const std::map<std::string, std::string> tables = {
      {"patients", "created_at"},
      {"doctors", "created_at"},
      {"op_visits", "created_at"},
      {"ip_admissions", "created_at"},
      {"invoices", "created_at"},
      {"invoice_payments", "paid_at"},
      {"sales", "created_at"},
      {"sale_returns", "created_at"},
      {"purchases", "created_at"},
      {"purchase_returns", "created_at"},
      {"purchase_payments", "created_at"},
      {"supplier_credits", "created_at"},
      {"purchase_items", "created_at"},
      {"products", "created_at"},
      {"lab_reports", "created_at"},
      {"lab_test_templates", "created_at"},
      {"xray_orders", "created_at"},
      {"usg_orders", "created_at"},
  };
  // They are the tables the windows read: installation sync's two and each feed dataset's.
  std::set<std::string> read = {"patients", "doctors"};
  // Finds FROM, a table name, one more word such as an alias, and a space, and captures the table
  // name. "FROM sales s WHERE" gives sales. A subquery in brackets after FROM does not match, but
  // a FROM inside it is found on its own.
  const std::regex from(R"(FROM (\w+) \w+ )");
  for (const char* module : {"reception", "pharmacy", "lab"}) {
    // Takes the tables from the queries the program itself runs, so the map above cannot silently
    // fall behind when a dataset is added.
    for (const auto& dataset : kalvix::store::feed_datasets(module)) {
      // The match iterator keeps pointers into this string, so it has to be a named variable that
      // outlives the loop below.
      const std::string sql = dataset.sql;
      // Goes through every match, as one query may read from several tables. The second iterator
      // is default-constructed, which marks the end of the matches.
      for (std::sregex_iterator m(sql.begin(), sql.end(), from), end; m != end; ++m) {
        read.insert((*m)[1]);
      }
    }
  }
  std::set<std::string> listed;
  for (const auto& [table, _] : tables) listed.insert(table);
  // Equality works both ways: a table that a dataset began to read without an entry above fails,
  // and so does an entry that nothing reads any more.
  EXPECT_EQ(read, listed);

  // Looks up the text of a trigger by name. For one that does not exist it returns "(none)", which
  // turns a missing trigger into an ordinary text difference with a readable message.
  auto trigger = [&](const std::string& name) {
    auto row = c.fetch_optional(
        "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1", {name});
    return row ? (*row)[0].as_text() : std::string("(none)");
  };
  // The text of `patients`' trigger with another table's names.
  auto as_for = [](std::string text, const std::string& table, const std::string& created) {
    // Two replacements, one after the other: first the table name, then the creation column. For
    // invoice_payments, trg_change_clock_patients_insert becomes
    // trg_change_clock_invoice_payments_insert and created_at becomes paid_at. For most tables the
    // second replaces created_at with itself.
    for (const auto& [from_text, to_text] :
         {std::pair<std::string, std::string>{"patients", table}, {"created_at", created}}) {
      // The search goes on after the inserted text and not at its start. Otherwise replacing
      // created_at with created_at, or patients with patients, would find the same place again and
      // never end.
      for (std::size_t at = text.find(from_text); at != std::string::npos;
           at = text.find(from_text, at + to_text.size())) {
        text.replace(at, from_text.size(), to_text);
      }
    }
    return text;
  };
  // Drops the part before BEGIN, where the touch triggers differ by table in the columns they
  // watch. If the text has no BEGIN, find() gives npos and substr() throws, so a missing trigger
  // also fails the test.
  auto body = [](const std::string& text) { return text.substr(text.find("BEGIN")); };
  for (const auto& [table, created] : tables) {
    SCOPED_TRACE(table);
    // Two clock triggers for each of the 18 tables make 36, the number that the count at the end
    // of the test expects. A further trigger with the same name prefix on another table would
    // exceed it.
    for (const char* kind : {"_insert", "_update"}) {
      const std::string name = std::string("trg_change_clock_") + table + kind;
      // The full text is compared, including the name and the WHEN condition. For patients this
      // compares a trigger with itself, so that table's own wording is the model and is not
      // checked here.
      EXPECT_EQ(trigger(name),
                as_for(trigger(std::string("trg_change_clock_patients") + kind), table, created));
    }
    const std::string touch = trigger("trg_" + table + "_touch");
    // IS treats two NULLs as equal. A row that was never changed has NULL in updated_at, and with
    // = the condition would be NULL there and the trigger would not fire. The condition also keeps
    // the trigger from replacing a time that the statement set itself.
    EXPECT_NE(touch.find("WHEN NEW.updated_at IS OLD.updated_at"), std::string::npos) << touch;
    // From BEGIN on, the touch triggers have to be the same apart from the names. The columns in
    // front of it may differ.
    EXPECT_EQ(body(touch), as_for(body(trigger("trg_patients_touch")), table, created));
  }
  // Every other trigger of an update of these tables names the columns it watches, so the
  // clock's and the touch triggers' writes of a row's change time compile no trigger they never
  // fire (the audit trail's writes above all).
  for (const auto& row : c.fetch_all(
           "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name")) {
    // Triggers on other tables are free to watch whole rows, so they are passed over.
    if (!tables.count(row[1].as_text())) continue;
    const std::string sql = row[2].as_text();
    // A trigger with a column list reads "AFTER UPDATE OF ... ON", so this exact phrase occurs
    // only where the list is left out. Insert and delete triggers do not contain it and pass as
    // well.
    if (sql.find("AFTER UPDATE ON ") == std::string::npos) continue;
    // Records a failure and goes on, so one run names each trigger that lacks a column list.
    ADD_FAILURE() << row[0].as_text() << " watches no named columns";
  }
  // No other table draws from the clock.
  EXPECT_EQ(c.scalar(R"(SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' )"
                     R"(AND name LIKE 'trg\_change\_clock\_%' ESCAPE '\')")
                .as_int(),
            static_cast<std::int64_t>(2 * tables.size()));
}

// Pins the rows that a new database starts with. The counts are totals over the whole migration
// history, so a migration that adds, removes or reprices a built-in test changes the numbers here.
TEST(Schema, SeededCatalogueAndSyncRows) {
  TestApp app;
  auto conn = app.pool().acquire();
  Connection& c = conn.get();
  auto count = [&](const std::string& sql) { return c.scalar(sql).as_int(); };

  // Together with the next line this says that all 53 templates are marked as built in, because
  // the count with the condition and the count without it are equal.
  EXPECT_EQ(count("SELECT COUNT(*) FROM lab_test_templates WHERE is_builtin = 1"), 53);
  EXPECT_EQ(count("SELECT COUNT(*) FROM lab_test_templates"), 53);
  EXPECT_EQ(count("SELECT COUNT(*) FROM lab_test_template_fields"), 119);
  // Of the 53 templates, 44 start with a price of 0. CBC, checked below at 300, is one of the
  // other nine.
  EXPECT_EQ(count("SELECT COUNT(*) FROM lab_test_templates WHERE default_price = 0"), 44);
  // Counts templates that are free text and also have no parameters. Giving one of the three a
  // field would lower the count to 2, as would changing its report type.
  EXPECT_EQ(count("SELECT COUNT(*) FROM lab_test_templates t WHERE report_type = 'freetext' "
                  "AND NOT EXISTS (SELECT 1 FROM lab_test_template_fields f "
                  "WHERE f.template_id = t.id)"),
            3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM xray_test_templates WHERE is_builtin = 1"), 15);
  EXPECT_EQ(count("SELECT COUNT(*) FROM usg_test_templates WHERE is_builtin = 1"), 10);
  // Every single test has one parameter named like itself.
  EXPECT_EQ(count("SELECT COUNT(*) FROM lab_test_templates t JOIN lab_test_template_fields f "
                  "ON f.template_id = t.id AND f.field_name = t.name AND f.sort_order = 1 "
                  "WHERE t.id LIKE 'lab_ind_%'"),
            39);

  struct Field {
    // One expected row of lab_test_template_fields. The id is used to find the row and is the
    // label in failures, the rest are its values.
    const char* id;
    const char* template_id;
    const char* name;
    // The one value that may be nullptr, for parameters without a unit such as A/G Ratio. It is
    // compared through text_or_null(), the others directly.
    const char* unit;
    const char* range;
    const char* type;
  };
  // A sample from the different groups of templates, not the full list of 119. The characters are
  // significant: "4000-11000" has a plain hyphen and "40–400" a longer dash, and the comparison is
  // by bytes, so exchanging one for the other fails.
  const std::vector<Field> fields = {
      {"lab_fld_cbc_1", "lab_tmpl_cbc", "Hemoglobin", "g/dL", "Male 13.0–17.0; female 12.0–15.0",
       "numeric"},
      {"lab_fld_cbc_2", "lab_tmpl_cbc", "Total WBC Count", "/cumm", "4000-11000", "numeric"},
      {"lab_fld_rft_2", "lab_tmpl_rft", "Serum Creatinine", "mg/dL",
       "Male 0.74–1.35; female 0.59–1.04", "numeric"},
      {"lab_fld_lft_10", "lab_tmpl_lft", "A/G Ratio", nullptr, "1.1-2.5", "numeric"},
      {"lab_fld_sero_1", "lab_tmpl_serology", "HIV I & II", nullptr, "Non-reactive", "text"},
      {"lab_fld_custom_liver_5", "lab_tmpl_custom_liver", "Serum Total Protein A/G", "g/dL; ratio",
       "Total protein 6.0–8.3; A/G ratio 1.0–2.5", "text"},
      {"lab_fld_custom_lipid_2", "lab_tmpl_custom_lipid", "HDL/LDL/VLDL", "mg/dL",
       "HDL: male ≥40, female ≥50; LDL desirable <100; VLDL 5–30", "text"},
      {"lab_ind_f4", "lab_ind_aec", "AEC", "cells/µL", "40–400", "numeric"},
      {"lab_ind_f6", "lab_ind_pt_aptt", "PT (INR) / APTT", "seconds / ratio / seconds",
       "PT 11–14; INR 0.8–1.2; aPTT 25–35", "text"},
      {"lab_ind_f7", "lab_ind_fbs", "Fasting Blood Sugar", "mg/dL", "70–99", "numeric"},
      {"lab_ind_f19", "lab_ind_bhcg", "β-HCG", "mIU/mL",
       "Use the assay-specific interval; interpret with gestational age", "text"},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.id);
    // Looks the parameter up by its id, not by name, so a changed name is reported as a difference
    // in field_name.
    auto row = c.fetch_one(
        "SELECT template_id, field_name, unit, reference_range, field_type "
        "FROM lab_test_template_fields WHERE id = ?1",
        {f.id});
    EXPECT_EQ(row[0].as_text(), f.template_id);
    EXPECT_EQ(row[1].as_text(), f.name);
    EXPECT_EQ(text_or_null(row[2]), text_or_null(f.unit));
    EXPECT_EQ(row[3].as_text(), f.range);
    EXPECT_EQ(row[4].as_text(), f.type);
  }

  // Category spellings stay as written: they are distinct categories.
  EXPECT_EQ(column_strings(c,
                           "SELECT DISTINCT category FROM lab_test_templates "
                           "ORDER BY category"),
            (std::vector<std::string>{"Bio-Chemistry", "Biochemistry", "Clinical Pathology",
                                      "Coagulation Assay", "Culture & Sensitivity", "Endocrinology",
                                      "Fever", "Fluid Analysis", "Haematology", "Hematology",
                                      "Microbiology", "Serology", "Stool", "Surgical", "Urine"}));
  auto tmpl = c.fetch_one(
      "SELECT name, category, report_type, default_price FROM lab_test_templates "
      "WHERE id = 'lab_tmpl_cbc'");
  EXPECT_EQ(tmpl[0].as_text(), "CBC");
  EXPECT_EQ(tmpl[1].as_text(), "Hematology");
  EXPECT_EQ(tmpl[2].as_text(), "panel");
  // Comparing floating-point values for equality works here because 300 has an exact
  // representation.
  EXPECT_EQ(tmpl[3].as_real(), 300.0);
  // The expected name is spelled as the two UTF-8 bytes of the letter β, so the check does not
  // depend on how the compiler reads this source file. The hyphen after \xB2 is not a hexadecimal
  // digit and so ends the escape.
  EXPECT_EQ(c.scalar("SELECT name FROM lab_test_templates WHERE id = 'lab_ind_bhcg'").as_text(),
            "\xCE\xB2-HCG");
  // Joins the three values so that one comparison covers them. The price reads 300.0 because
  // SQLite writes a REAL as text with a decimal point, so an integer stored there would show as
  // 300 and fail.
  EXPECT_EQ(c.scalar("SELECT name || '|' || category || '|' || default_price "
                     "FROM xray_test_templates WHERE id = 'xray_tmpl_knee'")
                .as_text(),
            "Knee|Extremities|300.0");
  EXPECT_EQ(c.scalar("SELECT name || '|' || category || '|' || default_price "
                     "FROM usg_test_templates WHERE id = 'usg_tmpl_obstetric_l2'")
                .as_text(),
            "USG Obstetric Level II|Obstetric|900.0");

  // Sync and installation seeds.
  EXPECT_EQ(c.scalar("SELECT singleton_id || '|' || machine_role || '|' || poll_interval_seconds "
                     "|| '|' || sync_transport || '|' || COALESCE(module_name, 'null') || '|' || "
                     "COALESCE(host_url, 'null') FROM lan_sync_config")
                .as_text(),
            "1|unconfigured|60|lan|null|null");
  // The check above looks at a single value from the table. This one makes sure that there is no
  // second configuration row beside it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM lan_sync_config"), 1);
  // Both cursors start at the beginning of 1970, which sorts before any later time in the same
  // form. The brackets around the expected vector are needed: without them the macro would take
  // the commas between the braces as separators of its own arguments.
  EXPECT_EQ(column_strings(c,
                           "SELECT entity_name || '|' || last_pulled_at FROM lan_sync_cursors "
                           "ORDER BY entity_name"),
            (std::vector<std::string>{"doctors|1970-01-01T00:00:00.000Z",
                                      "patients|1970-01-01T00:00:00.000Z"}));
  // Each module has a source row from the start, switched off and without an address. COALESCE
  // makes the missing address visible as 'null', since a NULL joined with || would turn the whole
  // line into NULL.
  EXPECT_EQ(column_strings(c,
                           "SELECT module_name || '|' || enabled || '|' || "
                           "COALESCE(source_url, 'null') || '|' || records_received "
                           "FROM report_sync_sources ORDER BY module_name"),
            (std::vector<std::string>{"lab|0|null|0", "pharmacy|0|null|0", "reception|0|null|0"}));
  // Two feeds for each of the three modules, six rows. The two kinds of cursor share one column
  // but start differently: the audit feed at 0, the reports feed at a time.
  EXPECT_EQ(column_strings(c,
                           "SELECT source_module || '|' || feed || '|' || cursor_value "
                           "FROM report_sync_cursors ORDER BY source_module, feed"),
            (std::vector<std::string>{
                "lab|audit|0", "lab|reports|1970-01-01T00:00:00.000Z", "pharmacy|audit|0",
                "pharmacy|reports|1970-01-01T00:00:00.000Z", "reception|audit|0",
                "reception|reports|1970-01-01T00:00:00.000Z"}));
  // The row exists although nothing is locked. Without COALESCE, a row with two empty columns
  // would make the joined text NULL and could not be compared with the expected string.
  EXPECT_EQ(c.scalar("SELECT singleton_id || '|' || COALESCE(locked_module, 'null') || '|' || "
                     "COALESCE(locked_at, 'null') FROM installation_lock")
                .as_text(),
            "1|null|null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM installation_modules"), 0);
  // Seeding leaves no trace in the audit trail, so the first change made in a new database is also
  // the first event.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_events"), 0);
  // A row left in this table would keep the audit triggers silent for every later write, as the
  // last audit case shows by putting one there on purpose.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_write_suppression"), 0);
  // A leftover row here would lend its actor and reason to later batch edits, as in the case that
  // sets 'Recount'.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_context"), 0);
}

}  // namespace
