# Run as a script: embeds every file under DIR as the UI asset table OUT.S / OUT.cpp.
if(DEFINED BUILD_CMD)
endif()
file(GLOB_RECURSE files RELATIVE ${DIR} ${DIR}/*)
list(SORT files)
set(asm "    .section .rodata\n")
set(decls "")
set(table "")
set(i 0)
foreach(rel IN LISTS files)
  string(APPEND asm "    .global kx_ui_${i}_start\n    .global kx_ui_${i}_end\n    .balign 16\n"
                    "kx_ui_${i}_start:\n    .incbin \"${DIR}/${rel}\"\nkx_ui_${i}_end:\n    .byte 0\n")
  string(APPEND decls "extern \"C\" const char kx_ui_${i}_start[];\nextern \"C\" const char kx_ui_${i}_end[];\n")
  string(APPEND table "    {\"${rel}\", {kx_ui_${i}_start, static_cast<std::size_t>(kx_ui_${i}_end - kx_ui_${i}_start)}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
# The .S changes whenever any asset does (its timestamp), so the assembler re-reads them.
string(TIMESTAMP now "%s")
string(APPEND asm "# built ${now}\n")
file(WRITE ${OUT}.S "${asm}")
file(WRITE ${OUT}.cpp "// Generated at build time: the embedded user interface.
#include <string_view>
#include <utility>
#include \"platform/ui_assets.h\"
${decls}
namespace kalvix::platform {
namespace {
const std::pair<std::string_view, std::string_view> kFiles[] = {
${table}    {\"\", {}}};
}
const std::string_view* find_ui_asset(std::string_view path) {
  for (const auto& [n, data] : kFiles) {
    if (!n.empty() && n == path) return &data;
  }
  return nullptr;
}
bool ui_assets_present() { return find_ui_asset(\"index.html\") != nullptr; }
}  // namespace kalvix::platform
")
