// The schema of a new database, embedded at build time (see src/bin/schema_image.cpp).
#include "db/migrate.h"

extern "C" const char kx_new_database_start[];
extern "C" const char kx_new_database_end[];

namespace kalvix::db {

std::string_view new_database_image() {
  return {kx_new_database_start,
          static_cast<std::size_t>(kx_new_database_end - kx_new_database_start)};
}

}  // namespace kalvix::db
