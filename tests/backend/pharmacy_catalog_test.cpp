// The product catalogue (save, list, substitutes, quick search) and supplier orders.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;

namespace {

// Builds save arguments from valid defaults, then lays extra over them key by key. A key given in
// both takes the value from extra, and a null there is sent as null, not left out.
Json product(const std::string& name, Json extra = Json::object()) {
  Json p = {{"name", name},
            {"gstPercent", 12},
            {"unitsPerPack", 10},
            {"minimumStock", 5},
            {"isNarcotic", false}};
  for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
  return p;
}

// Creates a product, as long as extra carries no id, and returns the new id. A refused save makes
// the invoke fail, so tests can treat the result as an existing product.
std::string save(TestApp& app, const std::string& name, Json extra = Json::object()) {
  return app.invoke("save_product_catalog", product(name, std::move(extra)))["id"];
}

// A batch of `qty` units for the product (a plain purchase row holds it).
void stock(TestApp& app, const std::string& product_id, int qty, bool archived = false) {
  // All batches hang on the one purchase 'pur'. The first call inserts it and OR IGNORE makes
  // later calls keep it, so the helper can be called any number of times.
  auto conn = app.pool().acquire();
  conn->execute(
      "INSERT OR IGNORE INTO purchases (id, grn_number, invoice_number, invoice_date) "
      "VALUES ('pur', 'GRN/2026/12/0001', 'INV-1', '2026-12-01')");
  const auto n = conn->scalar("SELECT COUNT(*) FROM purchase_items").as_int();
  // Parameter ?4 fills both quantity columns, so a new batch is entirely unsold. A default Value
  // binds as NULL, which marks the batch as active.
  conn->execute(
      "INSERT INTO purchase_items (id, purchase_id, line_number, product_id, batch_number, "
      "expiry_date, quantity, current_quantity, archived_at) "
      "VALUES (?1, 'pur', ?2, ?3, 'B', '2027-01-31', ?4, ?4, ?5)",
      {"batch-" + std::to_string(n), n + 1, product_id, qty,
       archived ? kalvix::db::Value("2026-12-02T00:00:00.000Z") : kalvix::db::Value()});
}

// Keeps the order of the rows, so comparing the result with a list checks sorting as well as
// content.
std::vector<std::string> names(const Json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["name"]);
  return out;
}

TEST(ProductCatalog, SaveNormalisesAndAnswersWhatItStored) {
  TestApp app;
  // Each field tries one rule: outer spaces go, blank text becomes null, a pack size of 0 is
  // raised to 1, negative stock levels become 0, and the schedule is upper-cased from " h1 " to
  // "H1".
  Json created = app.invoke("save_product_catalog", {{"id", nullptr},
                                                     {"name", "  Crocin 500  "},
                                                     {"itemType", " Tablet "},
                                                     {"manufacturerName", "  "},
                                                     {"gstPercent", 5},
                                                     {"unitsPerPack", 0},
                                                     {"hsnCode", nullptr},
                                                     {"minimumStock", -4},
                                                     {"reorderQuantity", -2},
                                                     {"drugSchedule", " h1 "},
                                                     {"isNarcotic", true},
                                                     {"classificationName", ""},
                                                     {"moleculeName", " Paracetamol "},
                                                     {"compositionStrength", "500 MG"}});
  const std::string id = created["id"];
  // The timestamp cannot be predicted, so it is copied from the answer itself to let the remaining
  // fields be compared as a whole. The next check makes sure that it is at least a string.
  EXPECT_EQ(created, (Json{{"id", id},
                           {"name", "Crocin 500"},
                           {"itemType", "Tablet"},
                           {"manufacturerName", nullptr},
                           {"gstPercent", 5.0},
                           {"unitsPerPack", 1},
                           {"hsnCode", nullptr},
                           {"minimumStock", 0},
                           {"reorderQuantity", 0},
                           {"drugSchedule", "H1"},
                           {"isNarcotic", true},
                           {"classificationName", nullptr},
                           {"moleculeName", "Paracetamol"},
                           {"compositionStrength", "500 MG"},
                           {"updatedAt", created["updatedAt"]}}));
  EXPECT_TRUE(created["updatedAt"].is_string());
  Json listed = app.invoke("list_products_catalog", Json::object());
  ASSERT_EQ(listed.size(), 1u);
  // A listed product is the save answer plus its stock, so a field added to one command and not to
  // the other fails here.
  Json expected = created;
  expected["currentStock"] = 0;
  EXPECT_EQ(listed[0], expected);
  {
    // The inner block gives the connection back before the next command asks for one.
    auto conn = app.pool().acquire();
    // The keys are the forms used for comparing products: "Paracetamol" is stored as "paracetamol"
    // and "500 MG" as "500mg". The row's updated_at is still null after creation, although the
    // answer carries a string.
    auto keys = conn->fetch_one("SELECT molecule_key, strength_key, updated_at FROM products");
    EXPECT_EQ(keys[0].as_text(), "paracetamol");
    EXPECT_EQ(keys[1].as_text(), "500mg");
    EXPECT_TRUE(keys[2].is_null());
  }

  // Edit: the name may differ in ASCII case only; the answer echoes it, the row keeps its own.
  Json edited =
      app.invoke("save_product_catalog", product("crocin 500", {{"id", id},
                                                                {"moleculeName", "  "},
                                                                {"reorderQuantity", nullptr},
                                                                {"drugSchedule", ""}}));
  EXPECT_EQ(edited["name"], "crocin 500");
  // A null reorder quantity stays null, unlike the negative one above, which was turned into 0.
  EXPECT_TRUE(edited["reorderQuantity"].is_null());
  EXPECT_TRUE(edited["drugSchedule"].is_null());
  auto conn = app.pool().acquire();
  // A blank molecule clears the name and its key together. The edit did not send
  // compositionStrength, and strength_key is null afterwards, so a save does not keep the strength
  // key of the stored row.
  auto row = conn->fetch_one(
      "SELECT name, molecule_name, molecule_key, strength_key, updated_at IS NOT NULL "
      "FROM products");
  EXPECT_EQ(row[0].as_text(), "Crocin 500");
  EXPECT_TRUE(row[1].is_null());
  EXPECT_TRUE(row[2].is_null());
  EXPECT_TRUE(row[3].is_null());
  EXPECT_EQ(row[4].as_int(), 1);
}

TEST(ProductCatalog, SaveRefusals) {
  TestApp app;
  const std::string id = save(app, "Dolo 650");
  struct Case {
    Json args;
    std::string error;
  };
  // Names are compared trimmed and without regard to ASCII case, which is why "dolo 650 "
  // collides. The unknown id is sent with a name already in use and still gets the not-found
  // message, so the id is checked before the duplicate name. Wrong types are refused and not
  // converted: 1.5 is not cut to 1, nor is "12" read as a number.
  const Case cases[] = {
      {product(" \t "), "Product name is required."},
      {product("dolo 650 "), "A product with this name already exists."},
      {product("Dolo 650 mg", {{"id", id}}), "Product name cannot be changed after it is created."},
      {product("Dolo 650", {{"id", "no-such-id"}}), "Product not found or has been archived."},
      {product("X", {{"unitsPerPack", 1.5}}),
       "invalid args `unitsPerPack` for command `save_product_catalog`: invalid type: floating "
       "point `1.5`, expected i64"},
      {product("X", {{"gstPercent", "12"}}),
       "invalid args `gstPercent` for command `save_product_catalog`: invalid type: string "
       "\"12\", expected f64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app.invoke_error("save_product_catalog", c.args), c.error) << c.args.dump();
  }
  // An archived product frees its name and can no longer be edited.
  app.pool().acquire()->execute("UPDATE products SET archived_at = '2026-12-01T00:00:00.000Z'");
  // The name is unchanged here, so being archived is the only reason left for the refusal.
  EXPECT_EQ(app.invoke_error("save_product_catalog", product("Dolo 650", {{"id", id}})),
            "Product not found or has been archived.");
  // The same name in other letter case is accepted as a new product with its own id; the archived
  // row is not revived.
  EXPECT_NE(save(app, "DOLO 650"), id);
}

TEST(ProductCatalog, ListOrdersNameMatchesThenSingleMoleculesThenCombinations) {
  TestApp app;
  // The product names are chosen so that only some contain the search text; the others can be
  // found only through their molecule, which separates the two kinds of match.
  const std::string a = save(app, "Paracip", {{"moleculeName", "Paracetamol"}});
  save(app, "Combo Two", {{"moleculeName", "Paracetamol + Caffeine + Phenylephrine"}});
  save(app, "Combo One", {{"moleculeName", "Paracetamol, Ibuprofen"}});
  save(app, "Single", {{"moleculeName", "Paracetamol"}});
  save(app, "Unrelated", {{"manufacturerName", "Paracare Labs"}, {"itemType", "Tablet"}});
  save(app, "No Molecule Paracetamol");
  const std::string archived = save(app, "Old Paracetamol Stock");
  // The batches of 40 and 9 add up to the 49 expected below. The archived 100 must not count.
  stock(app, a, 40);
  stock(app, a, 9);
  stock(app, a, 100, /*archived=*/true);
  app.pool().acquire()->execute("UPDATE products SET archived_at = 'x' WHERE id = ?1", {archived});

  Json rows = app.invoke("list_products_catalog", {{"search", "  paracetamol "}});
  // The product with the text in its own name comes first although it has no molecule. Paracip and
  // Single follow through a single molecule, then the combinations. The archived product is absent
  // although its name matches.
  EXPECT_EQ(names(rows), (std::vector<std::string>{"No Molecule Paracetamol", "Paracip", "Single",
                                                   "Combo One", "Combo Two"}));
  EXPECT_EQ(rows[1]["currentStock"], 49);
  // Two letters and a wildcard read without the trigram index; the answer is the same rule.
  EXPECT_EQ(names(app.invoke("list_products_catalog", {{"search", "ra"}})),
            (std::vector<std::string>{"Paracip", "No Molecule Paracetamol", "Single", "Combo One",
                                      "Combo Two"}));
  // The percent sign works as a wildcard for any run of characters, so this finds "paracetamol"
  // but not the name "Paracip". That product drops back to the molecule matches, and the order is
  // again that of the full word.
  EXPECT_EQ(names(app.invoke("list_products_catalog", {{"search", "para%mol"}})),
            (std::vector<std::string>{"No Molecule Paracetamol", "Paracip", "Single", "Combo One",
                                      "Combo Two"}));
  // Manufacturer and item type only when asked.
  EXPECT_EQ(names(app.invoke("list_products_catalog", {{"search", "care lab"}})),
            std::vector<std::string>{});
  EXPECT_EQ(names(app.invoke("list_products_catalog",
                             {{"search", "CARE LAB"}, {"includeManufacturerAndType", true}})),
            std::vector<std::string>{"Unrelated"});
  // No search: everything active, single molecules first, then combinations, then the rest.
  EXPECT_EQ(names(app.invoke("list_products_catalog", {{"search", " "}})),
            (std::vector<std::string>{"Paracip", "Single", "Combo One", "Combo Two",
                                      "No Molecule Paracetamol", "Unrelated"}));
}

TEST(ProductCatalog, SearchTextIsNeverReadAsIndexSyntax) {
  TestApp app;
  // The name contains quotes, brackets, a star and the word NEAR, which all have a meaning in the
  // query language of SQLite's full-text index.
  save(app, "Syrup \"Kid\" (60 ml) NEAR*");
  for (const char* text : {"\"kid\"", "(60 ml)", "near*", "kid\" (6", "\"\"\""}) {
    // Three quotes in a row do not occur in the name, so that search finds nothing. The other
    // texts appear in it literally, apart from letter case.
    const std::size_t expected = std::string(text) == "\"\"\"" ? 0u : 1u;
    EXPECT_EQ(app.invoke("list_products_catalog", {{"search", text}}).size(), expected) << text;
    // The facet search is held to the same expectation, so neither command may pass the raw text
    // on as a query.
    EXPECT_EQ(app.invoke("search_catalog_facets", {{"search", text}})["products"].size(), expected)
        << text;
  }
}

// A pasted page of text once became one index phrase of as many trigrams as characters: the
// lookup ran for minutes and took gigabytes. The index now narrows by the start of the text and
// the exact test does the rest, so long texts still find exactly what contains them.
TEST(ProductCatalog, ALongSearchTextAnswersAtOnceAndStillMatchesExactly) {
  TestApp app;
  // Long enough that its end lies beyond the part looked up in the index, so the later checks
  // depend on the exact comparison.
  const std::string long_name =
      "Amoxicillin and Potassium Clavulanate Dry Syrup for Oral Suspension Paediatric";
  save(app, long_name);
  // Names with the searched letters in them, so the index has positions to compare.
  for (int i = 0; i < 40; ++i) save(app, "Xxxtra xxxx balm " + std::to_string(i));
  // A steady clock is not moved by changes to the system time, which would falsify the measured
  // duration.
  const auto started = std::chrono::steady_clock::now();
  // Below the length SQLite refuses in a LIKE pattern (50,000 bytes).
  const std::string page(45000, 'x');
  // Three commands search products by text, and each must cope with the long input. None of the
  // names contains 45,000 x in a row, so the right answer is empty.
  EXPECT_EQ(app.invoke("list_products_catalog", {{"search", page}}).size(), 0u);
  EXPECT_EQ(app.invoke("search_catalog_facets", {{"search", page}})["products"].size(), 0u);
  EXPECT_EQ(app.invoke("search_products_for_grn", {{"query", page}}).size(), 0u);
  // Far below the minutes it took, with room for a busy machine (a tenth of a second alone).
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // The whole long name, and its end past the part the index looks up, still match; one
  // letter changed at the end does not.
  EXPECT_EQ(app.invoke("list_products_catalog", {{"search", long_name}}).size(), 1u);
  EXPECT_EQ(app.invoke("search_catalog_facets", {{"search", long_name}})["products"].size(), 1u);
  // Only the last letter differs, "PaediatriX" for "Paediatric". A match here would mean that the
  // index result was taken without comparing the full text.
  EXPECT_EQ(app.invoke("list_products_catalog",
                       {{"search", long_name.substr(0, long_name.size() - 1) + "X"}})
                .size(),
            0u);
  // Wildcards also work in a long text: the words appear in this order, and the percent signs
  // bridge the skipped "and", "for" and "Suspension".
  EXPECT_EQ(app.invoke("list_products_catalog",
                       {{"search", "Potassium%Clavulanate%Dry%Syrup%Oral%Paediatric"}})
                .size(),
            1u);
}

TEST(ProductCatalog, SearchFollowsEveryEditOfTheSearchedTexts) {
  TestApp app;
  const std::string id = save(app, "Azee 500", {{"moleculeName", "Azithromycin"}});
  // Counts the matches only. The tests below search for molecule texts, so a stale index entry
  // would show up as a wrong count.
  auto found = [&](const std::string& text) {
    return app.invoke("list_products_catalog", {{"search", text}}).size();
  };
  EXPECT_EQ(found("thromy"), 1u);
  // The molecule is replaced while the name stays, so the old text has to leave the index and the
  // new one has to enter it.
  app.invoke("save_product_catalog", product("Azee 500", {{"id", id}, {"moleculeName", "Zinc"}}));
  EXPECT_EQ(found("thromy"), 0u);
  EXPECT_EQ(found("zinc"), 1u);
  // A reset of local data empties products and leaves a sound index behind.
  app.invoke("reset_local_data");
  EXPECT_EQ(found("zinc"), 0u);
  // Saving again after the reset shows that new rows are still indexed, not just that the old ones
  // are gone.
  save(app, "Zincovit", {{"moleculeName", "Zinc"}});
  EXPECT_EQ(found("zinc"), 1u);
  auto conn = app.pool().acquire();
  // This is a command to the full-text index and adds no row. SQLite raises an error if the index
  // does not agree with its content, and the wrapper is expected to pass that on as an exception.
  EXPECT_NO_THROW(
      conn->execute("INSERT INTO product_search (product_search) VALUES ('integrity-check')"));
}

TEST(ProductCatalog, ReplacementsShareBothKeysAndHaveStock) {
  TestApp app;
  // The variants differ in separators, letter case and the order of the parts, yet must end up
  // with equal keys: "500mg/125mg" and "125 MG + 500 MG" are the same strength.
  const std::string base = save(
      app, "Augmentin 625",
      {{"moleculeName", "Amoxicillin + Clavulanic Acid"}, {"compositionStrength", "500mg/125mg"}});
  const std::string b = save(app, "b-clav",
                             {{"moleculeName", "clavulanic acid, AMOXICILLIN"},
                              {"compositionStrength", "125 MG + 500 MG"}});
  const std::string a = save(
      app, "A-Clav",
      {{"moleculeName", "Amoxicillin & Clavulanic acid"}, {"compositionStrength", "500mg;125mg"}});
  // Has both keys in common with the base but gets no batch, so it must be left out of the
  // results.
  const std::string empty = save(
      app, "Empty Clav",
      {{"moleculeName", "Amoxicillin+Clavulanic Acid"}, {"compositionStrength", "500mg+125mg"}});
  // The same molecules at 250mg instead of 500mg. It is in stock, so only the strength can keep it
  // out.
  const std::string other = save(
      app, "Other Strength",
      {{"moleculeName", "Amoxicillin+Clavulanic Acid"}, {"compositionStrength", "250mg+125mg"}});
  const std::string no_strength = save(app, "Mox", {{"moleculeName", "Amoxicillin"}});
  stock(app, base, 5);
  stock(app, b, 3);
  stock(app, a, 1);
  stock(app, other, 8);
  stock(app, no_strength, 8);

  Json r = app.invoke("find_product_replacements", {{"productId", base}});
  // The base product is in stock and shares its own keys, but it is never offered as its own
  // replacement. The results are sorted by name.
  EXPECT_EQ(names(r), (std::vector<std::string>{"A-Clav", "b-clav"}));
  EXPECT_EQ(r[0], (Json{{"id", a},
                        {"name", "A-Clav"},
                        {"itemType", nullptr},
                        {"manufacturerName", nullptr},
                        {"gstPercent", 12.0},
                        {"currentStock", 1}}));
  // A product without a strength has no complete pair of keys to compare, so it gets no
  // replacements. An unknown id gives an empty list too, not an error.
  EXPECT_EQ(app.invoke("find_product_replacements", {{"productId", no_strength}}), Json::array());
  EXPECT_EQ(app.invoke("find_product_replacements", {{"productId", "unknown"}}), Json::array());
  // Stock is required of the replacement only. The product with no stock still gets an answer,
  // which now includes Augmentin 625 with its 5 units.
  EXPECT_EQ(names(app.invoke("find_product_replacements", {{"productId", empty}})),
            (std::vector<std::string>{"A-Clav", "Augmentin 625", "b-clav"}));
}

TEST(ProductCatalog, FacetSearchTable) {
  TestApp app;
  // The first three products spell molecule and maker in different letter case, and the table
  // expects each to be merged into one value with 3 products.
  save(
      app, "Paracip 500",
      {{"moleculeName", "Paracetamol"}, {"manufacturerName", "Cipla Ltd"}, {"itemType", "Tablet"}});
  save(
      app, "Calpol",
      {{"moleculeName", "PARACETAMOL"}, {"manufacturerName", "cipla ltd"}, {"itemType", "Tablet"}});
  save(
      app, "Crocin",
      {{"moleculeName", "paracetamol"}, {"manufacturerName", "CIPLA LTD"}, {"itemType", "tablet"}});
  save(app, "Dolo 650",
       {{"moleculeName", "Paracetamol + Caffeine"},
        {"manufacturerName", "Micro Labs"},
        {"itemType", "Tablet"}});
  save(app, "Sinarest",
       {{"moleculeName", "Paracetamol + Phenylephrine"},
        {"manufacturerName", "Centaur"},
        {"itemType", "Syrup"}});
  // An empty item type here, and the missing maker on the next product, must not become values of
  // their own in the results.
  save(app, "Saridon", {{"moleculeName", "Paracetamol + Propyphenazone"}, {"itemType", ""}});
  save(app, "Pacimol", {{"moleculeName", "Paracetamol + Ibuprofen"}});
  save(app, "Café Tonic");
  // The only carrier of this maker is archived, so searching for it must find nothing. Its name
  // also contains "Tab", which the "TAB" row would otherwise list as a product.
  const std::string gone = save(app, "Old Tab", {{"manufacturerName", "Forgotten Pharma"}});
  app.pool().acquire()->execute("UPDATE products SET archived_at = 'x' WHERE id = ?1", {gone});

  // An attribute value is answered in the letter case of any product carrying it, so values
  // are compared lower-cased.
  auto hits = [](const Json& list, bool attribute = true) {
    std::vector<std::string> out;
    for (const auto& h : list) {
      std::string name = h["name"];
      if (attribute) {
        // The cast matters because std::tolower is undefined for negative values, which the bytes
        // of a letter like é can have where char is signed.
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      }
      // Joins name and subtitle into one text, for example "Pacimol (-)" where the subtitle is
      // null. Name, count and order can then be compared at once.
      out.push_back(name + " (" +
                    (h["subtitle"].is_null() ? "-" : h["subtitle"].get<std::string>()) + ")");
    }
    return out;
  };
  using V = std::vector<std::string>;
  // One expected list for each of the four groups in the answer; an empty list means that the
  // group is present but has no hits.
  struct Case {
    std::string search;
    V products, compositions, manufacturers, item_types;
  };
  // The minimum length is measured in bytes: "p" is one byte and finds nothing, while "é" has two.
  // Although five compositions contain "paracetamol", only four are listed, and the one with
  // propyphenazone, last by name among the ties, falls away. In "a_l" the underscore matches the
  // space in "cipla ltd" and the b in "tablet".
  const Case cases[] = {
      {"p", {}, {}, {}, {}},
      {"   ", {}, {}, {}, {}},
      {"cip", {"Paracip 500 (Cipla Ltd)"}, {}, {"cipla ltd (3 products)"}, {}},
      {"paracetamol",
       {},
       // Five values match; the most carried first, ties by value without regard to case.
       {"paracetamol (3 products)", "paracetamol + caffeine (1 product)",
        "paracetamol + ibuprofen (1 product)", "paracetamol + phenylephrine (1 product)"},
       {},
       {}},
      {"TAB", {}, {}, {}, {"tablet (4 products)"}},
      {"forgotten", {}, {}, {}, {}},
      // Two letters: read without the trigram index, same rules.
      {"ol",
       {"Calpol (cipla ltd)", "Dolo 650 (Micro Labs)", "Pacimol (-)"},
       {"paracetamol (3 products)", "paracetamol + caffeine (1 product)",
        "paracetamol + ibuprofen (1 product)", "paracetamol + phenylephrine (1 product)"},
       {},
       {}},
      // The text's own _ stands for any one character.
      {"a_l", {}, {}, {"cipla ltd (3 products)"}, {"tablet (4 products)"}},
      // A single two-byte character is long enough to search.
      {"é", {"Café Tonic (-)"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    Json r = app.invoke("search_catalog_facets", {{"search", c.search}});
    // The keys are collected in the order of the answer, so all four groups must be there, in this
    // order, even when the search is too short to run.
    V keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (V{"products", "compositions", "manufacturers", "itemTypes"}));
    EXPECT_EQ(hits(r["products"], false), c.products) << c.search;
    EXPECT_EQ(hits(r["compositions"]), c.compositions) << c.search;
    EXPECT_EQ(hits(r["manufacturers"]), c.manufacturers) << c.search;
    EXPECT_EQ(hits(r["itemTypes"]), c.item_types) << c.search;
  }
  // Product hits carry an id because they stand for one row. Attribute hits stand for a value
  // shared by several products, so theirs is null.
  Json first = app.invoke("search_catalog_facets", {{"search", "Dolo"}})["products"][0];
  EXPECT_TRUE(first["id"].is_string());
  EXPECT_TRUE(
      app.invoke("search_catalog_facets", {{"search", "ol"}})["compositions"][0]["id"].is_null());
}

// ---- supplier orders ----

Json dispatch(Json extra = Json::object()) {
  // The smallest set of fields these tests send for an accepted order. Values in extra replace or
  // extend it, and the result is wrapped under "input", the one argument that the command takes.
  Json input = {{"orderType", "REGULAR_STOCK"},
                {"communicationMode", "PHONE_CALL"},
                {"informedByUserId", "single-user"},
                {"isSpecialItem", false}};
  for (auto it = extra.begin(); it != extra.end(); ++it) input[it.key()] = it.value();
  return {{"input", input}};
}

TEST(SupplierOrders, LogListReceiveDelete) {
  TestApp app;
  {
    // The supplier and the patient are written directly to the database, so their ids are known in
    // advance. The block releases the connection before the commands run.
    auto conn = app.pool().acquire();
    conn->execute("INSERT INTO suppliers (id, name) VALUES ('sup-1', 'Shree Distributors')");
    conn->execute(
        "INSERT INTO patients (id, mrn, name, legal_name, phone) "
        "VALUES ('pat-1', 'P-000001', 'Asha', 'Asha', '98')");
  }
  Json regular =
      app.invoke("log_supplier_dispatch", dispatch({{"supplierId", "sup-1"},
                                                    {"supplierContactPerson", "  Ravi "},
                                                    {"contactedAt", "2026-12-10T04:30:00.000Z"},
                                                    {"estimatedDeliveryDate", "2026-12-12"},
                                                    {"notes", " 10 x Dolo "},
                                                    {"organizationId", "single-org"},
                                                    {"facilityId", "main-facility"}}));
  const std::string regular_id = regular["id"];
  // The supplier's and the user's names are filled in from their ids. Contact person and notes
  // come back trimmed. The organisation and facility ids are accepted but do not appear in the
  // answer.
  EXPECT_EQ(regular, (Json{{"id", regular_id},
                           {"supplierId", "sup-1"},
                           {"supplierName", "Shree Distributors"},
                           {"supplierContactNumber", nullptr},
                           {"orderType", "REGULAR_STOCK"},
                           {"communicationMode", "PHONE_CALL"},
                           {"informedByUserId", "single-user"},
                           {"informedByName", "Owner"},
                           {"supplierContactPerson", "Ravi"},
                           {"contactedAt", "2026-12-10T04:30:00.000Z"},
                           {"estimatedDeliveryDate", "2026-12-12"},
                           {"isReceived", false},
                           {"receivedAt", nullptr},
                           {"isSpecialItem", false},
                           {"patientName", nullptr},
                           {"patientPhone", nullptr},
                           {"patientId", nullptr},
                           {"notes", "10 x Dolo"},
                           {"registeredPatient", nullptr}}));
  Json special =
      app.invoke("log_supplier_dispatch", dispatch({{"orderType", "SPECIAL_PATIENT_ORDER"},
                                                    {"isSpecialItem", true},
                                                    {"supplierId", "   "},
                                                    {"supplierName", " City Pharma "},
                                                    {"patientId", "pat-1"},
                                                    {"patientName", "Asha"},
                                                    {"patientPhone", ""},
                                                    {"contactedAt", "2026-12-10T04:30:00.000Z"}}));
  // A supplier id of spaces counts as none, so the typed supplier name is used, trimmed. The empty
  // phone becomes null even though the chosen patient has a phone on file.
  EXPECT_TRUE(special["supplierId"].is_null());
  EXPECT_EQ(special["supplierName"], "City Pharma");
  EXPECT_EQ(special["patientId"], "pat-1");
  EXPECT_TRUE(special["patientPhone"].is_null());
  // Without a contact instant the order is stamped now; without any supplier it is unknown.
  Json bare = app.invoke("log_supplier_dispatch", dispatch());
  EXPECT_EQ(bare["supplierName"], "Unknown supplier");
  // An instant such as "2026-12-10T04:30:00.000Z" has 24 characters; the value itself depends on
  // the clock, so only its length is checked.
  EXPECT_EQ(bare["contactedAt"].get<std::string>().size(), 24u);

  auto ids = [](const Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["id"]);
    return out;
  };
  // Latest contact first; equal instants by creation, later first.
  EXPECT_EQ(ids(app.invoke("list_supplier_orders", Json::object())),
            (std::vector<std::string>{bare["id"], special["id"], regular_id}));
  EXPECT_EQ(ids(app.invoke("list_supplier_orders", {{"supplierId", "sup-1"}})),
            std::vector<std::string>{regular_id});
  // The filter is compared as given, so a leading space matches no supplier. A filter made only of
  // spaces, below, counts as no filter and returns all three orders.
  EXPECT_EQ(ids(app.invoke("list_supplier_orders", {{"supplierId", " sup-1"}})),
            std::vector<std::string>{});
  EXPECT_EQ(app.invoke("list_supplier_orders", {{"supplierId", "  "}}).size(), 3u);

  EXPECT_TRUE(
      app.invoke("mark_order_as_received", {{"orderId", regular_id}, {"userId", "u"}}).is_null());
  EXPECT_EQ(ids(app.invoke("list_supplier_orders", {{"onlyOpen", true}})),
            (std::vector<std::string>{bare["id"], special["id"]}));
  // Null for onlyOpen means that received orders are listed too. The regular order is last because
  // it shares its contact instant with the special one and was created earlier.
  Json received = app.invoke("list_supplier_orders", {{"onlyOpen", nullptr}}).back();
  EXPECT_EQ(received["isReceived"], true);
  const std::string first_instant = received["receivedAt"];
  app.invoke("mark_order_as_received", {{"orderId", regular_id}});
  // ISO instants of equal length sort as text in time order. Marking the order a second time may
  // leave the instant alone or move it forward, but never back.
  EXPECT_GE(
      app.invoke("list_supplier_orders", Json::object()).back()["receivedAt"].get<std::string>(),
      first_instant);
  // Unknown ids are accepted silently by both commands, so repeating a request for an order that
  // is already gone does no harm.
  EXPECT_TRUE(app.invoke("mark_order_as_received", {{"orderId", "nope"}}).is_null());
  EXPECT_TRUE(app.invoke("delete_supplier_order", {{"orderId", "nope"}}).is_null());
  app.invoke("delete_supplier_order", {{"orderId", regular_id}});
  // Of the three orders only the regular one was deleted; the calls with the unknown id removed
  // nothing.
  EXPECT_EQ(app.invoke("list_supplier_orders", Json::object()).size(), 2u);
}

// A special order's patient typed by name and phone, not chosen, is the patient on file with
// both, the phone in any of its written forms (the country code, the trunk 0), else registered
// with the order when the screen asks, in the same transaction: a second save registers nobody
// again. When several patients on file have both, none of them is linked and nobody is
// registered: the screen's save is refused with the sentence it shows, and stores nothing; an
// older caller's order keeps the name and phone as typed.
TEST(SupplierOrders, ATypedNameAndPhoneOnFileAreThatPatient) {
  TestApp app;
  // Saves a patient through the real command, so the phone is stored in the form that the
  // application gives it.
  auto patient = [&](const std::string& name, const std::string& phone) {
    return app.invoke("save_patient", {{"id", nullptr}, {"name", name}, {"phone", phone}});
  };
  // The same name and phone twice (stored as "9840012345" both times).
  patient("Lakshmi Venkataraman", "98400 12345");
  patient("Lakshmi Venkataraman", "9840012345");
  patient("Ravi Kumar", "9840012345");
  const Json lakshmi = patient("Lakshmi Venkataraman", "9840077777");
  // Stored with the country code, and with the trunk 0, as typed.
  const Json meena = patient("Meena Iyer", "+91 98400 55555");
  const Json gopal = patient("Gopal Rao", "098400 66666");
  const Json kavya = patient("Kavya Nair", "+91 098400 88888");
  // Holds pointers to the patients above, which live until the end of the test, so the loop can
  // look up the expected name and phone by id.
  const std::map<std::string, const Json*> on_file = {{lakshmi["id"], &lakshmi},
                                                      {meena["id"], &meena},
                                                      {gopal["id"], &gopal},
                                                      {kavya["id"], &kavya}};
  // These confirm the starting point: saving strips spaces and the plus sign but keeps the country
  // code and the trunk 0. If saving shortened them, the rows below would no longer test matching
  // across different stored forms.
  ASSERT_EQ(gopal["phone"], "09840066666");
  ASSERT_EQ(kavya["phone"], "9109840088888");
  // Sends name and phone without a patientId, which leaves it to the command to find the patient.
  auto args = [&](Json name, Json phone, bool register_patient) {
    return dispatch({{"orderType", "SPECIAL_PATIENT_ORDER"},
                     {"isSpecialItem", true},
                     {"supplierName", "City Pharma"},
                     {"patientName", name},
                     {"patientPhone", phone},
                     {"registerPatient", register_patient}});
  };
  auto order = [&](Json name, Json phone, bool register_patient) {
    return app.invoke("log_supplier_dispatch", args(name, phone, register_patient));
  };
  auto count = [&] { return app.invoke("list_patients", {{"search", nullptr}}).size(); };
  auto orders = [&] { return app.invoke("list_supplier_orders", Json::object()).size(); };
  const std::string several =
      "Several patients match this name and phone: choose one from the list.";

  // Rows may leave out the last member, which is then an empty string and means that the order is
  // stored.
  struct Case {
    const char* name;
    const char* phone;
    bool register_patient;
    std::string patient_id;  // "" for none
    std::string refusal;     // "" for an order stored
  };
  // The spellings accepted for one phone reduce to the same ten digits: "+91 098400 77777" and "0
  // 98400-77777" both end in 9840077777. A number one digit short or with "00" in front is not the
  // same phone. Name and phone must belong to one patient: Meena Iyer with the number of others is
  // linked to nobody.
  for (const Case& c : {
           Case{"Lakshmi Venkataraman", "98400 77777", true, lakshmi["id"]},
           Case{"  lakshmi   VENKATARAMAN ", "+98400-77777", false, lakshmi["id"]},
           // The same phone with and without the country code and the trunk 0.
           Case{"Lakshmi Venkataraman", "+91 98400 77777", false, lakshmi["id"]},
           Case{"Lakshmi Venkataraman", "919840077777", false, lakshmi["id"]},
           Case{"Lakshmi Venkataraman", "098400 77777", true, lakshmi["id"]},
           Case{"Lakshmi Venkataraman", "0 98400-77777", false, lakshmi["id"]},
           Case{"Lakshmi Venkataraman", "+91 098400 77777", true, lakshmi["id"]},
           Case{"Lakshmi Venkataraman", "91 0 9840077777", false, lakshmi["id"]},
           Case{"Meena Iyer", "98400 55555", false, meena["id"]},
           Case{"Meena Iyer", "+91-98400-55555", false, meena["id"]},
           Case{"Meena Iyer", "098400 55555", true, meena["id"]},
           Case{"Meena Iyer", "+91 098400 55555", false, meena["id"]},
           Case{"Gopal Rao", "9840066666", true, gopal["id"]},
           Case{"Gopal Rao", "+91 98400 66666", false, gopal["id"]},
           Case{"Gopal Rao", "098400 66666", false, gopal["id"]},
           Case{"Kavya Nair", "98400 88888", true, kavya["id"]},
           Case{"Kavya Nair", "098400 88888", false, kavya["id"]},
           // Several on file with both: none linked.
           Case{"Lakshmi Venkataraman", "98400 12345", false, ""},
           Case{"Lakshmi Venkataraman", "098400 12345", false, ""},
           Case{"Lakshmi Venkataraman", "98400 12345", true, "", several},
           Case{"lakshmi venkataraman", "+91 098400 12345", true, "", several},
           // None on file with both.
           Case{"Meena Iyer", "9840012345", false, ""},
           Case{"Lakshmi V", "9840012345", false, ""},
           Case{"Lakshmi Venkataraman", "9840099999", false, ""},
           Case{"Lakshmi Venkataraman", "98400 7777", false, ""},
           Case{"Lakshmi Venkataraman", "00 98400 77777", false, ""},
       }) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.phone + (c.register_patient ? " / register" : ""));
    // Taken anew for each row, because the stored orders add up while the number of patients must
    // stay the same.
    const std::size_t patients_before = count(), orders_before = orders();
    if (!c.refusal.empty()) {
      // Rows with a refusal all ask for registration, so true is passed directly. The counts
      // afterwards show that neither an order nor a patient was left behind.
      EXPECT_EQ(app.invoke_error("log_supplier_dispatch", args(c.name, c.phone, true)), c.refusal);
      EXPECT_EQ(count(), patients_before);
      EXPECT_EQ(orders(), orders_before);
      continue;
    }
    Json o = order(c.name, c.phone, c.register_patient);
    EXPECT_TRUE(o["registeredPatient"].is_null());
    EXPECT_EQ(count(), patients_before);
    EXPECT_EQ(orders(), orders_before + 1);
    // Without a link the order keeps name and phone exactly as typed, spaces and signs included.
    if (c.patient_id.empty()) {
      EXPECT_TRUE(o["patientId"].is_null());
      EXPECT_EQ(o["patientName"], c.name);
      EXPECT_EQ(o["patientPhone"], c.phone);
    } else {
      // With a link the order shows the patient's own details, so "  lakshmi   VENKATARAMAN "
      // comes back in the spelling on file.
      const Json& p = *on_file.at(c.patient_id);
      EXPECT_EQ(o["patientId"], c.patient_id);
      EXPECT_EQ(o["patientName"], p["name"]);
      EXPECT_EQ(o["patientPhone"], p["phone"]);
    }
  }
  // Seven patients were saved at the start and the table has added none.
  EXPECT_EQ(count(), 7u);

  // Not on file: registered once, said in the answer, and found by the next order.
  Json added = order("Lakshmi Venkataraman", "98400 99999", true);
  const Json& registered = added["registeredPatient"];
  // Stops the test if there is no object, since the lines below read fields from it.
  ASSERT_TRUE(registered.is_object());
  // The eighth patient after the seven above, so the record number continues from them.
  EXPECT_EQ(registered["mrn"], "P-000008");
  EXPECT_EQ(registered["phone"], "9840099999");
  EXPECT_EQ(added["patientId"], registered["id"]);
  // Typed with the trunk 0 this time, so the patient registered a moment ago must be found by the
  // phone rule and not by equal text.
  Json again = order("Lakshmi Venkataraman", "098400 99999", true);
  EXPECT_EQ(again["patientId"], registered["id"]);
  EXPECT_TRUE(again["registeredPatient"].is_null());
  EXPECT_EQ(count(), 8u);

  // A patient who cannot be registered (no phone) leaves nothing behind.
  const std::size_t orders_before = orders();
  // The phone is missing, so the patient's own validation refuses the whole command. The unchanged
  // counts show that the order is not stored without its patient.
  EXPECT_EQ(app.invoke_error("log_supplier_dispatch", dispatch({{"isSpecialItem", true},
                                                                {"patientName", "Gopal Iyer"},
                                                                {"registerPatient", true}})),
            "Phone number is required");
  EXPECT_EQ(count(), 8u);
  EXPECT_EQ(orders(), orders_before);
}

TEST(SupplierOrders, Refusals) {
  TestApp app;
  const std::string prefix = "invalid args `input` for command `log_supplier_dispatch`: ";
  Json missing = dispatch();
  // Takes a required field out of otherwise valid input, so the message can only be about that
  // field.
  missing["input"].erase("communicationMode");
  EXPECT_EQ(app.invoke_error("log_supplier_dispatch", missing),
            prefix + "missing field `communicationMode`");
  EXPECT_EQ(app.invoke_error("log_supplier_dispatch", dispatch({{"isSpecialItem", "no"}})),
            prefix + "invalid type: string \"no\", expected a boolean");
  // The argument is present but is not an object, which is reported for the input as a whole and
  // not for one of its fields.
  EXPECT_EQ(app.invoke_error("log_supplier_dispatch", {{"input", "x"}}),
            prefix + "invalid type: string \"x\", expected struct SupplierOrderDispatchInput");
  // A supplier id that is not blank is stored as given, so an unknown one fails on the database's
  // foreign key, and that message reaches the caller unchanged.
  EXPECT_EQ(app.invoke_error("log_supplier_dispatch", dispatch({{"supplierId", "ghost"}})),
            "FOREIGN KEY constraint failed");
  // None of the four refused calls may have left an order behind.
  EXPECT_EQ(app.invoke("list_supplier_orders", Json::object()), Json::array());
}

}  // namespace
