/*
 * Turns the extension after a path's last dot into the Content-Type an embedded file is served
 * with.
 */
#include "platform/ui_assets.h"

#include <string>

namespace kalvix::platform {

std::string_view mime_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  // "assets/index-1234.js" gives "js"; a path without a dot gives an empty text, which matches no
  // case and ends as application/octet-stream. Matching is case-sensitive, so "PNG" ends there
  // too.
  std::string ext = dot == std::string_view::npos ? "" : std::string(path.substr(dot + 1));
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "ttf") return "font/ttf";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace kalvix::platform
