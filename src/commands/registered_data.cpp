/*
 * Stops a command by throwing when the stored sync role is "client"; other roles pass.
 */
#include "commands/registered_data.h"

#include "app/command.h"
#include "store/lan_sync_config.h"

namespace kalvix::commands {

void ensure_registered_data_writable(db::Connection& conn) {
  if (store::sync_machine_role(conn) == "client") {
    throw app::CommandError(kRegisteredDataReadOnlyText);
  }
}

}  // namespace kalvix::commands
