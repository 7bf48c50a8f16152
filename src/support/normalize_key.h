// Composition keys: the canonical form of a product's molecule or strength text, so that the
// same composition typed in different ways compares equal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvix::support {

// The key of a molecule or strength text: its parts between the separators & + , / ; with all
// white space removed, lower-cased, placeholders (na, nil, none, ...) dropped, sorted byte-wise
// and joined with "+". None when no part remains (or the text is just "n/a"). Never fails.
std::optional<std::string> normalize_key(std::string_view text);

}  // namespace kalvix::support
