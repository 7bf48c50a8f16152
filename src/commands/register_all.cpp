// Every command of the program, registered by area.
#include "app/registry.h"
#include "commands/auth.h"
#include "commands/backup.h"
#include "commands/billing.h"
#include "commands/billing_drafts.h"
#include "commands/database_setup.h"
#include "commands/diagnostic_billing.h"
#include "commands/discharge.h"
#include "commands/doctors.h"
#include "commands/eula.h"
#include "commands/export_data.h"
#include "commands/form25.h"
#include "commands/imaging.h"
#include "commands/inventory.h"
#include "commands/ip.h"
#include "commands/lab.h"
#include "commands/lab_analytics.h"
#include "commands/lab_templates.h"
#include "commands/lan_sync.h"
#include "commands/op.h"
#include "commands/patients.h"
#include "commands/pharmacy_catalog.h"
#include "commands/pharmacy_legacy_sales.h"
#include "commands/pharmacy_link.h"
#include "commands/pharmacy_opening_stock.h"
#include "commands/pharmacy_reports_lite.h"
#include "commands/pharmacy_sales_lite.h"
#include "commands/pos_draft.h"
#include "commands/procurement.h"
#include "commands/reception_analytics.h"
#include "commands/report_sync.h"
#include "commands/reset.h"
#include "commands/suppliers.h"
#include "commands/support.h"
#include "commands/ui.h"

namespace kalvix::app {

// Hands the same registry to one registrar per area, and each adds its own commands to it by name.
// Nothing is returned or caught here, so an exception from one registrar leaves the earlier areas
// registered and skips the later ones. A new area needs its header included above and its call
// added to this list, because declaring a registrar does not run it.
void register_all_commands(Registry& registry) {
  commands::register_auth_commands(registry);
  commands::register_eula_commands(registry);
  commands::register_ui_commands(registry);
  commands::register_database_setup_commands(registry);
  commands::register_backup_commands(registry);
  // The reset takes its table names from the database schema, so tables added for a new area are
  // emptied too unless they are put on its keep list.
  commands::register_reset_commands(registry);
  commands::register_export_commands(registry);
  commands::register_support_commands(registry);
  commands::register_billing_commands(registry);
  commands::register_billing_draft_commands(registry);
  commands::register_reception_analytics_commands(registry);
  commands::register_form25_commands(registry);
  commands::register_patient_commands(registry);
  commands::register_op_commands(registry);
  commands::register_ip_commands(registry);
  commands::register_discharge_commands(registry);
  commands::register_doctor_commands(registry);
  commands::register_pharmacy_catalog_commands(registry);
  commands::register_pharmacy_opening_stock_commands(registry);
  commands::register_pharmacy_link_commands(registry);
  commands::register_lab_template_commands(registry);
  commands::register_lab_commands(registry);
  commands::register_imaging_commands(registry);
  commands::register_diagnostic_billing_commands(registry);
  commands::register_lab_analytics_commands(registry);
  commands::register_lan_sync_commands(registry);
  // Covers purchases, supplier payments, credits and returns. The supplier records themselves
  // belong to the supplier commands below, whose delete refuses a supplier that already has
  // purchases.
  commands::register_procurement_commands(registry);
  commands::register_inventory_commands(registry);
  commands::register_supplier_commands(registry);
  commands::register_pharmacy_sales_commands(registry);
  commands::register_pos_draft_commands(registry);
  commands::register_pharmacy_reports_commands(registry);
  commands::register_pharmacy_legacy_sales_commands(registry);
  // Both audit trails are listed from here, the local one included, not only the reports pulled
  // from other computers.
  commands::register_report_sync_commands(registry);
}

}  // namespace kalvix::app
