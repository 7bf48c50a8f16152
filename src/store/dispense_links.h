// Dispense links (`pharmacy_dispense_links`): written once, never changed.
#pragma once

#include <string>
#include <vector>

#include "db/database.h"
#include "records/dispense_link.h"

namespace kalvix::store {

// Inserts the link (linked_at by the table's default) and reads it back.
records::PharmacyDispenseLink insert_dispense_link(db::Connection& conn,
                                                   const records::PharmacyDispenseLink& link);
// The links of one visit or admission, newest first.
std::vector<records::PharmacyDispenseLink> list_dispense_links(db::Connection& conn,
                                                               const std::string& source_type,
                                                               const std::string& source_id);

}  // namespace kalvix::store
