// Data files compiled into the program (by file name); an empty view when absent.
#pragma once

#include <string_view>

namespace kalvix::db {

std::string_view embedded_data(std::string_view file_name);

}  // namespace kalvix::db
