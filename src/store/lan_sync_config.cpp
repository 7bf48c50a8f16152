#include "store/lan_sync_config.h"

namespace kalvix::store {

std::string sync_machine_role(db::Connection& conn) {
  return conn.fetch_one("SELECT machine_role FROM lan_sync_config WHERE singleton_id = 1")[0]
      .as_text();
}

}  // namespace kalvix::store
