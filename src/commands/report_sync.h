// Report sync from the screens: the audit trails (local and mirrored), the mirrored dataset
// rows, and a reports installation's report sources (overview, save, test, pull now).
#pragma once

#include "app/registry.h"

namespace kalvix::commands {

// list_local_audit_events, list_mirror_audit_events, list_audit_entities, list_mirror_records,
// get_report_sync_overview, save_report_sync_source, test_report_sync_source,
// sync_report_source_now, sync_all_report_sources.
void register_report_sync_commands(app::Registry& registry);

}  // namespace kalvix::commands
