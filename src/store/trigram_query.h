// The trigram full-text query that narrows a substring search (a LIKE pattern such as "%text%")
// to candidate rows. Runs of literal text shorter than three characters cannot be looked up in a
// trigram index; a search made only of such runs has no query and reads its rows another way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvix::store {

// The phrases every row matching `like_pattern` holds: each run of the pattern between its
// wildcards (% and _) that is at least three characters long, quoted ("run1" AND "run2"). At most
// four runs, each cut to its first 32 characters: the index only has to find a superset of the
// rows LIKE keeps, and a pasted page of text must not become a phrase of thousands of trigrams.
// None when no run is long enough. The caller applies the LIKE to the candidates.
std::optional<std::string> trigram_phrases(std::string_view like_pattern);

// The same runs for an index that keeps no positions (detail = 'none'), which cannot look up a
// phrase: every three-character window of each run, quoted and joined by AND ("abc" AND "bcd"
// for "abcd"). Rows holding them all include every row LIKE keeps, and also rows where they
// stand apart, which the caller's LIKE turns away. The pattern ends at a NUL, as LIKE's does; a
// byte that is not part of a well-formed character starts the windows afresh after it. None when no
// run gives a window.
std::optional<std::string> trigram_terms(std::string_view like_pattern);

}  // namespace kalvix::store
