// The Content-Security-Policy of the embedded interface, the same for the desktop window and
// the local HTTP bridge, so the page behaves alike in both.
#pragma once

namespace kalvix::platform {

inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; img-src 'self' data: blob:; connect-src 'self'; "
    "object-src 'none'; base-uri 'self'; frame-ancestors 'none'";

}  // namespace kalvix::platform
