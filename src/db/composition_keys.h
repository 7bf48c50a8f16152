// Start-up backfill of the normalised composition keys of pharmacy products.
#pragma once

#include "db/pool.h"

namespace kalvix::db {

void backfill_product_composition_keys(Pool& pool);

}  // namespace kalvix::db
