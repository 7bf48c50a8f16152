#include "db/composition_keys.h"

#include "support/normalize_key.h"

namespace kalvix::db {

void backfill_product_composition_keys(Pool& pool) {
  auto conn = pool.acquire();
  // Every row is read before any is changed, so an update never disturbs the selection.
  const auto rows = conn->fetch_all(
      "SELECT id, molecule_name, composition_strength FROM products "
      "WHERE (molecule_name IS NOT NULL AND molecule_key IS NULL) "
      "OR (composition_strength IS NOT NULL AND strength_key IS NULL)");
  for (const auto& row : rows) {
    const auto key_of = [](const Value& text) -> std::optional<std::string> {
      if (text.is_null()) return std::nullopt;
      return support::normalize_key(text.as_text());
    };
    // Both keys are written together so they always describe the same pair of texts.
    conn->execute("UPDATE products SET molecule_key = ?1, strength_key = ?2 WHERE id = ?3",
                  {key_of(row["molecule_name"]), key_of(row["composition_strength"]), row["id"]});
  }
}

}  // namespace kalvix::db
