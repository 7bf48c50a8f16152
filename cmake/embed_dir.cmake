# Run as a script: embeds every file under DIR as the UI asset table OUT.S / OUT.cpp. A file's
# stored brotli (NAME.br) and gzip (NAME.gz) forms, made by compress_ui.mjs, are embedded with
# it rather than as files of their own; its validator is a hash of its plain content.
file(GLOB_RECURSE files RELATIVE ${DIR} ${DIR}/*)
list(SORT files)
set(asm "    .section .rodata\n")
set(decls "")
set(table "")
set(i 0)
function(kx_blob symbol path)
  string(APPEND asm "    .global ${symbol}_start\n    .global ${symbol}_end\n    .balign 16\n"
                    "${symbol}_start:\n    .incbin \"${path}\"\n${symbol}_end:\n    .byte 0\n")
  string(APPEND decls "extern \"C\" const char ${symbol}_start[];\n"
                      "extern \"C\" const char ${symbol}_end[];\n")
  set(asm "${asm}" PARENT_SCOPE)
  set(decls "${decls}" PARENT_SCOPE)
endfunction()
foreach(rel IN LISTS files)
  if(rel MATCHES "\\.(br|gz)$")
    continue()
  endif()
  kx_blob(kx_ui_${i} "${DIR}/${rel}")
  set(view "{kx_ui_${i}_start, static_cast<std::size_t>(kx_ui_${i}_end - kx_ui_${i}_start)}")
  set(br "{}")
  if(EXISTS "${DIR}/${rel}.br")
    kx_blob(kx_ui_${i}_br "${DIR}/${rel}.br")
    set(br "{kx_ui_${i}_br_start, static_cast<std::size_t>(kx_ui_${i}_br_end - kx_ui_${i}_br_start)}")
  endif()
  set(gz "{}")
  if(EXISTS "${DIR}/${rel}.gz")
    kx_blob(kx_ui_${i}_gz "${DIR}/${rel}.gz")
    set(gz "{kx_ui_${i}_gz_start, static_cast<std::size_t>(kx_ui_${i}_gz_end - kx_ui_${i}_gz_start)}")
  endif()
  file(SHA256 "${DIR}/${rel}" hash)
  string(SUBSTRING "${hash}" 0 24 tag)
  string(APPEND table "    {\"${rel}\", ${view}, ${br}, ${gz}, \"W/\\\"${tag}\\\"\"},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
# The .S changes whenever any asset does (its timestamp), so the assembler re-reads them.
string(TIMESTAMP now "%s")
string(APPEND asm "# built ${now}\n")
file(WRITE ${OUT}.S "${asm}")
file(WRITE ${OUT}.cpp "// Generated at build time: the embedded user interface.
#include <string_view>
#include \"platform/ui_assets.h\"
${decls}
namespace kalvix::platform {
namespace {
const UiAsset kAssets[] = {
${table}    {}};
}
const UiAsset* find_ui_asset_entry(std::string_view path) {
  for (const UiAsset& a : kAssets) {
    if (!a.path.empty() && a.path == path) return &a;
  }
  return nullptr;
}
const std::string_view* find_ui_asset(std::string_view path) {
  const UiAsset* a = find_ui_asset_entry(path);
  return a ? &a->identity : nullptr;
}
bool ui_assets_present() { return find_ui_asset(\"index.html\") != nullptr; }
}  // namespace kalvix::platform
")
