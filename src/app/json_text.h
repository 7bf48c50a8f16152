// The text of a command's answer: compact JSON, as the bridges send it.
#pragma once

#include <string>

#include "app/command.h"

namespace kalvix::app {

// Compact JSON with object keys in their stored order. Text that is not valid UTF-8 (a file
// name, an imported value) has each ill-formed byte replaced by U+FFFD instead of failing the
// answer; characters outside ASCII are written as they are. Doubles are written in their
// shortest round-trip form. Written through support::JsonText, several times faster than the
// JSON library's own writer, which runs every byte through its UTF-8 decoder.
std::string to_json_text(const Json& value);

}  // namespace kalvix::app
