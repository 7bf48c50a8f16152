/*
 * Reads, searches and writes product records, and adds the stock summed from their batches that
 * are not archived. Full product reads share one column list and one positional reader, so those
 * two have to change together. Searches take candidates from a trigram index when the text allows
 * it and confirm them with LIKE; otherwise they scan the active products. The writing functions
 * recompute the normalized molecule and strength keys, which the replacement lookup later
 * compares.
 */
#include "store/products.h"

#include <fmt/format.h>

#include <string_view>

#include "store/batches.h"
#include "store/change_stamps.h"
#include "store/trigram_query.h"
#include "support/normalize_key.h"

namespace kalvix::store {

using records::CatalogFacetHit;
using records::CatalogFacetResults;
using records::Product;
using records::ProductWithStock;

namespace {

// The order is a contract with read_product, which reads these by position, and the table alias
// must be p. The last column falls back to the creation time, so a product that was never updated
// still has a stamp to load and compare.
constexpr std::string_view kProductColumns =
    "p.id, p.name, p.item_type, p.manufacturer_name, p.gst_percent, p.units_per_pack, "
    "p.hsn_code, p.minimum_stock, p.reorder_quantity, p.drug_schedule, p.is_narcotic, "
    "p.classification_name, p.molecule_name, p.composition_strength, p.reference_product_id, "
    "COALESCE(p.updated_at, p.created_at)";

// Summed from the covering index on (product_id, archived_at, current_quantity).
const std::string kStockOf = fmt::format(
    "COALESCE((SELECT SUM({}) FROM purchase_items b "
    "WHERE b.product_id = p.id AND b.archived_at IS NULL), 0)",
    batch_units_sql("b.current_quantity"));

// Positions 0 to 15 follow kProductColumns. A column inserted in the middle shifts every later
// index here, and the stock index in read_with_stock as well.
void read_product(const db::RowView& r, Product& p) {
  r.text_into(0, p.id);
  r.text_into(1, p.name);
  r.opt_text_into(2, p.item_type);
  r.opt_text_into(3, p.manufacturer_name);
  p.gst_percent = r.as_real(4);
  p.units_per_pack = r.as_int(5);
  r.opt_text_into(6, p.hsn_code);
  p.minimum_stock = r.as_int(7);
  p.reorder_quantity = r.opt_int(8);
  r.opt_text_into(9, p.drug_schedule);
  p.is_narcotic = r.as_int(10) != 0;
  r.opt_text_into(11, p.classification_name);
  r.opt_text_into(12, p.molecule_name);
  r.opt_text_into(13, p.composition_strength);
  r.opt_text_into(14, p.reference_product_id);
  r.text_into(15, p.updated_at);
}

// The product columns followed by its stock.
void read_with_stock(const db::RowView& r, ProductWithStock& row) {
  read_product(r, row.product);
  // The sixteen product columns take positions 0 to 15, so the stock expression has to be selected
  // directly after them.
  row.current_stock = r.as_int(16);
}

// An absent text gives an absent key, stored as NULL. find_product_replacements relies on that to
// tell that a product has nothing to be matched by.
std::optional<std::string> key_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return support::normalize_key(*text);
}

// The trigram-index query that narrows a LIKE '%text%' search to candidate rows: the phrases of
// trigram_phrases, in one of the columns. None when no run is long enough; the search then reads
// every active product. The exact LIKE is always applied to the candidates, so the index only has
// to find a superset (it folds case more widely than LIKE does).
std::optional<std::string> trigram_query(std::string_view text, std::string_view columns) {
  const std::optional<std::string> phrases = trigram_phrases(text);
  if (!phrases) return std::nullopt;
  // The doubled braces are fmt escapes for literal ones: columns "name item_type" give "{name
  // item_type} : (...)", the full-text column filter that confines the phrases to those columns.
  return fmt::format("{{{}}} : ({})", columns, *phrases);
}

// The pattern of a substring search. The SQL compares with it as "LIKE (?1 || '')": a bare
// parameter on the right of LIKE makes SQLite prepare the statement a second time once the value
// is bound, to try a prefix optimisation that a pattern starting with % can never use.
std::string like_pattern(const std::string& text) { return "%" + text + "%"; }

// The FROM clause of a search: the candidates of the trigram index joined to their products
// (CROSS JOIN keeps the index as the outer loop), or every product when the index cannot help.
// The MATCH text is bound as ?2 when present.
std::string search_source(const std::optional<std::string>& match) {
  // Must be given the same match as search_filter and search_params: the alias s exists only in
  // the indexed form, and ?2 is used only there.
  if (!match) return "products p";
  return "product_search s CROSS JOIN product_search_keys k ON k.search_key = s.rowid "
         "CROSS JOIN products p ON p.id = k.product_id";
}
// Ends in AND so that the caller can write its own conditions straight after it, whether or not
// the index takes part.
std::string search_filter(const std::optional<std::string>& match) {
  return match ? "s.product_search MATCH ?2 AND " : "";
}

db::Params search_params(const std::string& pattern, const std::optional<std::string>& match) {
  db::Params params{pattern};
  // ?2 is bound only when the statement contains it, which keeps the number of values equal to the
  // number of parameters.
  if (match) params.emplace_back(*match);
  return params;
}

}  // namespace

// An archived product gives the same empty answer as an unknown id.
std::optional<std::string> active_product_name(db::Connection& conn, const std::string& id) {
  auto row =
      conn.fetch_optional("SELECT name FROM products WHERE id = ?1 AND archived_at IS NULL", {id});
  if (!row) return std::nullopt;
  return (*row)[0].as_text();
}

std::optional<Product> find_active_product(db::Connection& conn, const std::string& id) {
  Product p;
  // The callback fills p while the row is current; the result of read_first only tells whether
  // there was a row, so p is returned only once it has been filled.
  if (!conn.read_first(
          fmt::format("SELECT {} FROM products p WHERE p.id = ?1 AND p.archived_at IS NULL",
                      kProductColumns),
          {id}, [&](const db::RowView& r) { read_product(r, p); })) {
    return std::nullopt;
  }
  return p;
}

// Ignores case and surrounding spaces on both sides, so " Abc " counts a product stored as "abc".
// The expression must stay the same as the indexed one for the index to be used.
std::int64_t count_active_products_named(db::Connection& conn, const std::string& name) {
  return conn
      // "+archived_at": the trimmed-name index finds the few candidates; the archive flag alone
      // would read every active product.
      .scalar(
          "SELECT COUNT(*) FROM products WHERE lower(trim(name)) = lower(trim(?1)) "
          "AND +archived_at IS NULL",
          {name})
      .as_int();
}

// Oldest product first, with the row id settling equal creation times, so a limit of 1 picks the
// same product each time. An absent manufacturer means any manufacturer, while an empty one
// matches only products whose manufacturer is missing or blank, because NULL is compared as ''.
std::vector<Product> find_active_products_named(db::Connection& conn, const std::string& name,
                                                const std::optional<std::string>& manufacturer,
                                                int limit) {
  std::vector<Product> out;
  // Reads straight into the new element of the vector, which saves a temporary product and a copy.
  auto each = [&](const db::RowView& r) { read_product(r, out.emplace_back()); };
  if (manufacturer) {
    conn.for_each(
        fmt::format("SELECT {} FROM products p WHERE lower(trim(p.name)) = lower(trim(?1)) "
                    "AND lower(trim(COALESCE(p.manufacturer_name, ''))) = lower(trim(?2)) "
                    "AND +p.archived_at IS NULL ORDER BY p.created_at, p.rowid LIMIT ?3",
                    kProductColumns),
        {name, *manufacturer, limit}, each);
  } else {
    conn.for_each(
        fmt::format("SELECT {} FROM products p WHERE lower(trim(p.name)) = lower(trim(?1)) "
                    "AND +p.archived_at IS NULL ORDER BY p.created_at, p.rowid LIMIT ?2",
                    kProductColumns),
        {name, limit}, each);
  }
  return out;
}

// The same sum as kStockOf for a single product, zero when it has no batches. The product's own
// archive flag is not looked at.
std::int64_t product_stock(db::Connection& conn, const std::string& product_id) {
  return conn
      .scalar(fmt::format("SELECT COALESCE(SUM({}), 0) FROM purchase_items "
                          "WHERE product_id = ?1 AND archived_at IS NULL",
                          batch_units_sql("current_quantity")),
              {product_id})
      .as_int();
}

// The bound values follow the column list, where reference_product_id stands before the
// classification, unlike in kProductColumns. The two keys are derived here from the texts being
// stored, so a caller cannot save a molecule with a key that disagrees with it. Neither timestamp
// is written.
void insert_product(db::Connection& conn, const Product& p) {
  conn.execute(
      "INSERT INTO products (id, name, item_type, manufacturer_name, gst_percent, units_per_pack, "
      "hsn_code, minimum_stock, reorder_quantity, drug_schedule, is_narcotic, "
      "reference_product_id, classification_name, molecule_name, composition_strength, "
      "molecule_key, strength_key) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
      {p.id, p.name, p.item_type, p.manufacturer_name, p.gst_percent, p.units_per_pack, p.hsn_code,
       p.minimum_stock, p.reorder_quantity, p.drug_schedule, p.is_narcotic, p.reference_product_id,
       p.classification_name, p.molecule_name, p.composition_strength, key_of(p.molecule_name),
       key_of(p.composition_strength)});
}

// Writes only if the row still satisfies the condition on the stamp the caller loaded. The name
// and the reference product are left alone. No row changes when the id is unknown or the stamp
// condition fails, so the count goes to edit_result together with the id to form the answer.
EditResult update_product_attributes(db::Connection& conn, const Product& p, const std::string& now,
                                     const std::optional<std::string>& loaded_stamp) {
  const std::int64_t changed = conn.execute(
      fmt::format(
          "UPDATE products SET item_type = ?2, manufacturer_name = ?3, gst_percent = ?4, "
          "units_per_pack = ?5, hsn_code = ?6, minimum_stock = ?7, reorder_quantity = ?8, "
          "drug_schedule = ?9, is_narcotic = ?10, classification_name = ?11, molecule_name = ?12, "
          "composition_strength = ?13, molecule_key = ?14, strength_key = ?15, updated_at = {} "
          "WHERE id = ?1 AND {}",
          next_change_stamp_sql(16), unchanged_since_sql(17)),
      {p.id, p.item_type, p.manufacturer_name, p.gst_percent, p.units_per_pack, p.hsn_code,
       p.minimum_stock, p.reorder_quantity, p.drug_schedule, p.is_narcotic, p.classification_name,
       p.molecule_name, p.composition_strength, key_of(p.molecule_name),
       key_of(p.composition_strength), now, loaded_stamp});
  return edit_result(conn, Stamped::kProducts, p.id, changed);
}

// Unlike update_product_attributes, this overwrites without comparing a loaded stamp and reports
// nothing, so an unknown id passes silently. It sets the reference product but leaves the name and
// item type as they are. updated_at still advances through the same stamp expression.
void update_product_enrichment(db::Connection& conn, const Product& p, const std::string& now) {
  conn.execute(
      fmt::format(
          "UPDATE products SET manufacturer_name = ?2, gst_percent = ?3, units_per_pack = ?4, "
          "hsn_code = ?5, minimum_stock = ?6, reorder_quantity = ?7, drug_schedule = ?8, "
          "reference_product_id = ?9, classification_name = ?10, molecule_name = ?11, "
          "composition_strength = ?12, is_narcotic = ?13, molecule_key = ?14, "
          "strength_key = ?15, updated_at = {} WHERE id = ?1",
          next_change_stamp_sql(16)),
      {p.id, p.manufacturer_name, p.gst_percent, p.units_per_pack, p.hsn_code, p.minimum_stock,
       p.reorder_quantity, p.drug_schedule, p.reference_product_id, p.classification_name,
       p.molecule_name, p.composition_strength, p.is_narcotic, key_of(p.molecule_name),
       key_of(p.composition_strength), now});
}

// Order by example: "A" has rank 0, "A+B" rank 1 with one separator, "A+B+C" rank 1 with two, and
// a product without a molecule rank 2. Name and then id settle ties, so the listing is stable.
void for_each_catalog_product(db::Connection& conn, const std::optional<std::string>& search,
                              bool include_manufacturer_and_type, const CatalogProductVisitor& fn) {
  // Single molecules before combinations before products without a molecule text, and fewer
  // separators before more.
  constexpr std::string_view kOrder =
      "CASE WHEN COALESCE(p.molecule_name, '') = '' THEN 2 "
      "WHEN instr(p.molecule_name, '+') OR instr(p.molecule_name, ',') "
      "OR instr(p.molecule_name, '/') OR instr(p.molecule_name, '&') "
      "OR instr(p.molecule_name, ';') THEN 1 ELSE 0 END, "
      "length(COALESCE(p.molecule_name, '')) - length(replace(replace(replace(replace(replace("
      "COALESCE(p.molecule_name, ''), '+', ''), ',', ''), '/', ''), '&', ''), ';', '')), "
      "p.name COLLATE NOCASE, p.id";
  // One row object serves the whole listing and is overwritten for the next product, so a visitor
  // must copy whatever it wants to keep.
  ProductWithStock row;
  auto each = [&](const db::RowView& r) {
    read_with_stock(r, row);
    fn(row);
  };
  if (!search) {
    conn.for_each(
        fmt::format("SELECT {}, {} FROM products p WHERE p.archived_at IS NULL ORDER BY {}",
                    kProductColumns, kStockOf, kOrder),
        {}, each);
    return;
  }
  // These must cover every column the LIKE conditions below test. A column missing here would lose
  // products that match only there, because the index would never offer them as candidates.
  const std::string columns = include_manufacturer_and_type
                                  ? "name molecule_name composition_strength "
                                    "manufacturer_name item_type"
                                  : "name molecule_name composition_strength";
  const auto match = trigram_query(*search, columns);
  // Spliced inside the parentheses of the OR group; outside them it would let archived products
  // through.
  const std::string extra = include_manufacturer_and_type
                                ? " OR COALESCE(p.item_type, '') LIKE (?1 || '') "
                                  "OR COALESCE(p.manufacturer_name, '') LIKE (?1 || '')"
                                : "";
  // Products matching by name come before those matching only in another column, and kOrder
  // applies within each group. The pattern is bound once as ?1 and reused by each LIKE.
  conn.for_each(
      fmt::format("SELECT {}, {} FROM {} WHERE {}p.archived_at IS NULL AND (p.name LIKE (?1 || '') "
                  "OR COALESCE(p.molecule_name, '') LIKE (?1 || '') "
                  "OR COALESCE(p.composition_strength, '') LIKE (?1 || ''){}) "
                  "ORDER BY CASE WHEN p.name LIKE (?1 || '') THEN 0 ELSE 1 END, {}",
                  kProductColumns, kStockOf, search_source(match), search_filter(match), extra,
                  kOrder),
      search_params(like_pattern(*search), match), each);
}

// Offers up to eight other active products with the same molecule key and the same strength key
// that have stock, by name.
std::vector<ProductWithStock> find_product_replacements(db::Connection& conn,
                                                        const std::string& product_id) {
  auto keys = conn.fetch_optional(
      "SELECT molecule_key, strength_key FROM products WHERE id = ?1 AND archived_at IS NULL",
      {product_id});
  // Covers an unknown or archived product as well as one lacking either key. Without both keys
  // there is no basis for calling another product equivalent.
  if (!keys || (*keys)[0].is_null() || (*keys)[1].is_null()) return {};
  std::vector<ProductWithStock> out;
  // The outer SELECT lets the computed stock be filtered by its alias instead of repeating the
  // subquery. It passes the columns on in their order, so read_with_stock still applies.
  conn.for_each(fmt::format("SELECT * FROM (SELECT {}, {} AS current_stock FROM products p "
                            "WHERE p.molecule_key = ?1 AND p.strength_key = ?2 AND p.id <> ?3 "
                            "AND p.archived_at IS NULL) WHERE current_stock > 0 "
                            "ORDER BY name COLLATE NOCASE, id LIMIT 8",
                            kProductColumns, kStockOf),
                {(*keys)[0], (*keys)[1], product_id},
                [&](const db::RowView& r) { read_with_stock(r, out.emplace_back()); });
  return out;
}

CatalogFacetResults search_catalog_facets(db::Connection& conn, const std::string& search) {
  // One statement for the four lists: a search typed a key at a time pays for one round of
  // preparing and stepping, not four. Each part is limited on its own; `list` says which list a
  // row belongs to, in answer order.
  struct Part {
    const char* column;  // nullptr: the products list
    std::optional<std::string> match;
  };
  // The position in this array becomes the list number in the SQL and the index into lists below,
  // so the two must keep the same order. Each part narrows on its own column only.
  const Part parts[] = {{nullptr, trigram_query(search, "name")},
                        {"molecule_name", trigram_query(search, "molecule_name")},
                        {"manufacturer_name", trigram_query(search, "manufacturer_name")},
                        {"item_type", trigram_query(search, "item_type")}};
  std::string sql;
  db::Params params{like_pattern(search)};
  for (int i = 0; i < 4; ++i) {
    const Part& part = parts[i];
    std::string source = "products p";
    std::string filter;
    if (part.match) {
      // The value is added before its number is taken: with the pattern as ?1, the first match
      // becomes ?2 and the fourth ?5.
      params.emplace_back(*part.match);
      source = fmt::format(
          "product_search s{0} CROSS JOIN product_search_keys k{0} "
          "ON k{0}.search_key = s{0}.rowid CROSS JOIN products p ON p.id = k{0}.product_id",
          i);
      filter = fmt::format("s{}.product_search MATCH ?{} AND ", i, params.size());
    }
    // Each part is wrapped in its own SELECT because SQLite does not accept ORDER BY and LIMIT on
    // a single member of a UNION ALL. All parts must return the same five columns, hence the NULL
    // placeholders.
    if (!sql.empty()) sql += " UNION ALL ";
    if (!part.column) {
      sql += fmt::format(
          "SELECT * FROM (SELECT 0 AS list, p.id AS id, p.name AS value, "
          "p.manufacturer_name AS subtitle, NULL AS n FROM {} "
          "WHERE {}p.archived_at IS NULL AND p.name LIKE (?1 || '') "
          "ORDER BY p.name COLLATE NOCASE, p.id LIMIT 4)",
          source, filter);
    } else {
      // Spellings that differ only in case form one group: three products with "Tablet" and two
      // with "tablet" make one hit counting 5, shown in the spelling of one of its rows. The
      // column name is formatted in because SQL cannot bind an identifier; it comes from the fixed
      // parts above, not from the search text.
      sql += fmt::format(
          "SELECT * FROM (SELECT {0} AS list, NULL AS id, p.{1} AS value, NULL AS subtitle, "
          "COUNT(*) AS n FROM {2} WHERE {3}p.archived_at IS NULL AND p.{1} IS NOT NULL "
          "AND p.{1} <> '' AND p.{1} LIKE (?1 || '') GROUP BY lower(p.{1}) "
          "ORDER BY n DESC, value COLLATE NOCASE LIMIT 4)",
          i, part.column, source, filter);
    }
  }
  CatalogFacetResults out;
  // Indexed by list number. The products entry keeps the positions aligned, though its rows are
  // added separately below.
  std::vector<CatalogFacetHit>* lists[] = {&out.products, &out.compositions, &out.manufacturers,
                                           &out.item_types};
  for (const auto& r : conn.fetch_all(sql, params)) {
    const auto list = r[0].as_int();
    if (list == 0) {
      // A product hit carries its id and its manufacturer as subtitle; the count is NULL in these
      // rows and is not read.
      out.products.push_back({r[1].as_text(), r[2].as_text(), r[3].opt_text()});
    } else {
      // A group hit stands for several products, so it has no id and its subtitle is the count,
      // such as "1 product" or "5 products".
      const std::int64_t n = r[4].as_int();
      lists[list]->push_back(
          {std::nullopt, r[2].as_text(), fmt::format("{} {}", n, n == 1 ? "product" : "products")});
    }
  }
  return out;
}

}  // namespace kalvix::store
