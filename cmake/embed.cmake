# Embedding files into the program at build time: the bytes go in through the assembler's
# .incbin (fast for large files), and a small generated C++ table gives them names.

function(_kalvix_write_incbin out_s prefix)
  set(files ${ARGN})
  set(asm "    .section .rodata\n")
  set(i 0)
  foreach(f IN LISTS files)
    string(APPEND asm "    .global ${prefix}_${i}_start\n    .global ${prefix}_${i}_end\n"
                      "    .balign 16\n${prefix}_${i}_start:\n    .incbin \"${f}\"\n"
                      "${prefix}_${i}_end:\n    .byte 0\n")
    math(EXPR i "${i} + 1")
  endforeach()
  string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
  file(CONFIGURE OUTPUT ${out_s} CONTENT "${asm}" @ONLY)
endfunction()

# Migrations: <version>_<description words>.sql, ordered by version; the SHA-384 of each text is
# computed here, when the program is built.
function(kalvix_generate_migrations out_cpp)
  set(files ${ARGN})
  set(entries "")
  foreach(f IN LISTS files)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    get_filename_component(stem ${f} NAME_WE)
    string(REGEX MATCH "^([0-9]+)_(.*)$" _m ${stem})
    if(NOT _m)
      message(FATAL_ERROR "migration file name must be <version>_<description>.sql: ${f}")
    endif()
    set(ver ${CMAKE_MATCH_1})
    set(raw_desc "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "^0+([0-9])" "\\1" ver "${ver}")
    string(REPLACE "_" " " desc "${raw_desc}")
    list(APPEND entries "${ver}|${desc}|${f}")
  endforeach()
  # Sort numerically by version: pad to 20 digits for the sort key.
  set(keyed "")
  foreach(e IN LISTS entries)
    string(REGEX MATCH "^[0-9]+" ver "${e}")
    string(LENGTH "${ver}" len)
    math(EXPR pad "20 - ${len}")
    string(REPEAT "0" ${pad} zeros)
    list(APPEND keyed "${zeros}${ver}#${e}")
  endforeach()
  list(SORT keyed)
  set(sorted_files "")
  set(table "")
  set(i 0)
  foreach(k IN LISTS keyed)
    string(REGEX REPLACE "^[0-9]+#" "" e "${k}")
    string(REPLACE "|" ";" parts "${e}")
    list(GET parts 0 ver)
    list(GET parts 1 desc)
    list(GET parts 2 f)
    file(SHA384 ${f} sum)
    list(APPEND sorted_files ${f})
    string(APPEND table "  {${ver}LL, \"${desc}\", view(kx_mig_${i}_start, kx_mig_${i}_end), \"${sum}\"},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  get_filename_component(dir ${out_cpp} DIRECTORY)
  get_filename_component(base ${out_cpp} NAME_WE)
  _kalvix_write_incbin(${dir}/${base}.S kx_mig ${sorted_files})
  set(decls "")
  math(EXPR last "${i} - 1")
  if(i GREATER 0)
    foreach(j RANGE 0 ${last})
      string(APPEND decls "extern \"C\" const char kx_mig_${j}_start[];\nextern \"C\" const char kx_mig_${j}_end[];\n")
    endforeach()
  endif()
  file(CONFIGURE OUTPUT ${out_cpp} CONTENT "// Generated at build time: the embedded migrations.
#include <string_view>
#include <vector>
#include \"db/migrate.h\"
@decls@
namespace {
std::string_view view(const char* b, const char* e) { return {b, static_cast<std::size_t>(e - b)}; }
}
namespace kalvix::db {
const std::vector<Migration>& embedded_migrations() {
  static const std::vector<Migration> list = {
@table@  };
  return list;
}
}  // namespace kalvix::db
" @ONLY)
  set_property(SOURCE ${dir}/${base}.S APPEND PROPERTY OBJECT_DEPENDS ${sorted_files})
endfunction()

# Named data files: std::string_view embedded_data(std::string_view file_name).
function(kalvix_embed_files out_base name)
  set(files ${ARGN})
  _kalvix_write_incbin(${out_base}.S kx_${name} ${files})
  set(decls "")
  set(table "")
  set(i 0)
  foreach(f IN LISTS files)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    get_filename_component(fname ${f} NAME)
    string(APPEND decls "extern \"C\" const char kx_${name}_${i}_start[];\nextern \"C\" const char kx_${name}_${i}_end[];\n")
    string(APPEND table "    {\"${fname}\", {kx_${name}_${i}_start, static_cast<std::size_t>(kx_${name}_${i}_end - kx_${name}_${i}_start)}},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  set_property(SOURCE ${out_base}.S APPEND PROPERTY OBJECT_DEPENDS ${files})
  file(CONFIGURE OUTPUT ${out_base}.cpp CONTENT "// Generated at build time: embedded data files.
#include <string_view>
#include <utility>
@decls@
namespace kalvix::db {
std::string_view embedded_data(std::string_view file_name) {
  static const std::pair<std::string_view, std::string_view> files[] = {
@table@    {\"\", {}}};
  for (const auto& [n, data] : files) {
    if (!n.empty() && n == file_name) return data;
  }
  return {};
}
}  // namespace kalvix::db
" @ONLY)
endfunction()
