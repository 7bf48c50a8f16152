// Pharmacy products (`products`) with the stock summed from their batches (`purchase_items`).
//
// Every writer here sets the composition keys from the molecule and strength texts it writes,
// in the same statement, so the keys never describe other texts than the row holds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/product.h"
#include "store/change_stamps.h"

namespace kalvix::store {

// The stored name of the product with that id, when it exists and is not archived.
std::optional<std::string> active_product_name(db::Connection& conn, const std::string& id);
// The product with that id, when it exists and is not archived.
std::optional<records::Product> find_active_product(db::Connection& conn, const std::string& id);
// Active products whose name equals `name` once both are trimmed of spaces and ASCII
// lower-cased (SQLite trim and lower).
std::int64_t count_active_products_named(db::Connection& conn, const std::string& name);
// Up to `limit` active products whose name equals `name` (trimmed, ASCII lower-cased, as
// above) and, when a manufacturer is given, whose manufacturer (NULL as empty) equals it in
// the same way. Oldest first.
std::vector<records::Product> find_active_products_named(
    db::Connection& conn, const std::string& name, const std::optional<std::string>& manufacturer,
    int limit);
// Units in stock: the sum of `current_quantity` over the product's non-archived batches.
std::int64_t product_stock(db::Connection& conn, const std::string& product_id);

// Inserts a new product with every catalogue attribute and the reference id (created_at takes
// the table's default).
void insert_product(db::Connection& conn, const records::Product& p);
// The catalogue edit: every attribute except the name and the reference id, the change stamp
// moved on from `now`. With `loaded_stamp` it writes only while the product still carries it.
EditResult update_product_attributes(db::Connection& conn, const records::Product& p,
                                     const std::string& now,
                                     const std::optional<std::string>& loaded_stamp);
// The opening-stock enrichment: every attribute except the name and the item type, the
// reference id included; the change stamp moves on from `now`.
void update_product_enrichment(db::Connection& conn, const records::Product& p,
                               const std::string& now);

// The active catalogue with stock. With a search text (already trimmed, not blank) only
// products whose name, molecule or strength text contains it (SQL LIKE, ASCII case-insensitive,
// the text's own % and _ acting as wildcards), and with `include_manufacturer_and_type` also
// those whose manufacturer or item type does. Name matches first, then single-molecule
// products, then combinations by their number of separators, then by name.
// Each in turn; the record is reused from row to row.
using CatalogProductVisitor = std::function<void(const records::ProductWithStock&)>;
void for_each_catalog_product(db::Connection& conn, const std::optional<std::string>& search,
                              bool include_manufacturer_and_type, const CatalogProductVisitor& fn);

// Up to eight other active, in-stock products with both composition keys equal to those of the
// given product, by name; empty when the product is unknown, archived or lacks a key.
std::vector<records::ProductWithStock> find_product_replacements(db::Connection& conn,
                                                                 const std::string& product_id);

// Quick search: up to four active products whose name contains the text (by name), and for
// each of molecule, manufacturer and item type up to four values that contain it, grouped
// without regard to ASCII case, each with the number of active products carrying it (most
// carried first, then by value).
records::CatalogFacetResults search_catalog_facets(db::Connection& conn, const std::string& search);

}  // namespace kalvix::store
