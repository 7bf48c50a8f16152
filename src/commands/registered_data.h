// The single-writer rule of registered data: patients, doctors and the doctor lookup lists are
// created and changed only on the reception host (or an installation not yet configured).
#pragma once

#include "db/database.h"

namespace kalvix::commands {

inline constexpr const char* kRegisteredDataReadOnlyText =
    "Registered patients and doctors are managed on the reception host. Refresh LAN sync to "
    "receive changes.";

// Refuses on a LAN client with kRegisteredDataReadOnlyText; a configuration that cannot be read
// (a missing row included) refuses with the database's text. Writes nothing.
void ensure_registered_data_writable(db::Connection& conn);

}  // namespace kalvix::commands
