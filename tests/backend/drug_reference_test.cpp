// The drug-reference list: its reader, the one-time load at open and the composition-key
// backfill that runs with it.
#include "db/drug_reference.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "db/open.h"
#include "test_app.h"

using kalvix::testing::TestApp;
namespace db = kalvix::db;

namespace {

// The 18 column names in list order. A record appended to this header must have 18 fields, which
// is why many short test records end in a long run of commas.
const std::string kHeader =
    "reference_id,product_name,product_manufacturer_name,product_units_per_pack,"
    "product_drug_schedule,product_gst_percent,product_hsn_code,product_minimum_stock,"
    "product_reorder_quantity,product_visibility,product_classification_name,"
    "product_subclassification_name,product_version,molecule_name,molecule_synonyms,"
    "composition_strength,composition_display_order,product_item_type_id\n";

// Returns the message of the DbError the reader throws for csv. If the text reads without error,
// the failure is recorded here and an empty string comes back, so the caller's loop goes on to its
// remaining cases. An exception of another type is not caught and ends the test.
std::string error_of(const std::string& csv) {
  try {
    db::read_drug_reference_csv(csv);
  } catch (const db::DbError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error for:\n" << csv;
  return {};
}

// Three records cover the field rules. Spaces around a value go, even inside quotes, so " Maker,
// Inc " becomes Maker, Inc, while the comma stays. A doubled quote gives one quote. Optional
// fields that are empty, blank or quoted but empty read as nullopt. Whole numbers may carry a
// sign, as +12 and -3 do. The blank line between the second and third records is not a record, and
// the last record ends in CR LF where the others end in LF.
TEST(DrugReferenceReader, ReadsQuotedTrimmedAndEmptyFields) {
  const auto rows = db::read_drug_reference_csv(
      kHeader +
      "a1, Aciloc Only Oral Liquid ,Cadila Pharmaceuticals Ltd,1,H,5,3004,0,,,Anti Ulcerants "
      "H2 Antagonists,,1,Ranitidine,{},25mg,1,25\n"
      "a2,\"Syrup \"\"Kids\"\", 100ml\",\" Maker, Inc \",+12,   ,12.5,\"\",-3,7,x,,Liquid,1,"
      "\"\",{},\"\",2,\n"
      "\n"
      "a3,\"Two\nLines\",,,,,,,,,,,,,,,,\r\n");
  // An assertion that stops the test, because rows is indexed up to 2 below.
  ASSERT_EQ(rows.size(), 3u);

  const auto& a = rows[0];
  EXPECT_EQ(a.reference_id, "a1");
  EXPECT_EQ(a.product_name, "Aciloc Only Oral Liquid");
  EXPECT_EQ(a.manufacturer_name, "Cadila Pharmaceuticals Ltd");
  EXPECT_EQ(a.units_per_pack, 1);
  EXPECT_EQ(a.drug_schedule, "H");
  EXPECT_EQ(a.gst_percent, 5.0);
  EXPECT_EQ(a.hsn_code, "3004");
  // A written 0 is a value of its own. The empty reorder quantity in the next field gives nullopt,
  // not 0.
  EXPECT_EQ(a.minimum_stock, 0);
  EXPECT_EQ(a.reorder_quantity, std::nullopt);
  EXPECT_EQ(a.classification_name, "Anti Ulcerants H2 Antagonists");
  EXPECT_EQ(a.subclassification_name, std::nullopt);
  EXPECT_EQ(a.molecule_name, "Ranitidine");
  EXPECT_EQ(a.composition_strength, "25mg");
  EXPECT_EQ(a.product_item_type_id, 25);

  const auto& b = rows[1];
  EXPECT_EQ(b.product_name, "Syrup \"Kids\", 100ml");
  EXPECT_EQ(b.manufacturer_name, "Maker, Inc");
  EXPECT_EQ(b.units_per_pack, 12);
  EXPECT_EQ(b.drug_schedule, std::nullopt);  // spaces only
  EXPECT_EQ(b.gst_percent, 12.5);
  EXPECT_EQ(b.hsn_code, std::nullopt);  // quoted but empty
  EXPECT_EQ(b.minimum_stock, -3);
  EXPECT_EQ(b.reorder_quantity, 7);
  EXPECT_EQ(b.classification_name, std::nullopt);
  EXPECT_EQ(b.subclassification_name, "Liquid");
  EXPECT_EQ(b.molecule_name, std::nullopt);
  EXPECT_EQ(b.composition_strength, std::nullopt);
  EXPECT_EQ(b.product_item_type_id, std::nullopt);  // last field empty

  // A line break inside quotes belongs to the value and does not end the record.
  EXPECT_EQ(rows[2].product_name, "Two\nLines");
}

// The header decides which field goes where, and its names are trimmed as values are: "
// product_name " is found in second place here, although the list itself has reference_id first.
TEST(DrugReferenceReader, MatchesColumnsByNameAndDefaultsMissingOnes) {
  // Any order, unknown columns ignored, only the two required columns present.
  auto rows = db::read_drug_reference_csv(
      "  extra , product_name ,reference_id\n"
      "zzz,Crocodile Cream,r1\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].reference_id, "r1");
  EXPECT_EQ(rows[0].product_name, "Crocodile Cream");
  EXPECT_EQ(rows[0].manufacturer_name, std::nullopt);
  EXPECT_EQ(rows[0].units_per_pack, std::nullopt);
  EXPECT_EQ(rows[0].gst_percent, std::nullopt);

  // Required columns may hold empty text; a header alone has no records.
  rows = db::read_drug_reference_csv("reference_id,product_name\n , \n");
  // The line holding only a space, a comma and a space has a separator, so it counts as a record,
  // unlike an empty line. Its two required fields are trimmed to empty strings, with no error.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].reference_id, "");
  EXPECT_EQ(rows[0].product_name, "");
  EXPECT_TRUE(db::read_drug_reference_csv(kHeader).empty());
}

TEST(DrugReferenceReader, EveryFailureNamesItsRecordAndField) {
  // A valid record: the sixteen commas after the name leave the other 16 of the 18 fields empty.
  // One case repeats it with a nineteenth field. Its id is then a duplicate too, yet the field
  // count is what gets reported, so that check comes first.
  const std::string good = "x0,Good,,,,,,,,,,,,,,,,\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"product_name,molecule_name\nA,B\n",
       "drug-reference list: the header has no reference_id column"},
      {"reference_id,name\nA,B\n", "drug-reference list: the header has no product_name column"},
      {"", "drug-reference list: the header has no reference_id column"},
      {kHeader + good + "x1,Short,,\n",
       "drug-reference list: record 2 (line 3): 4 fields where the header has 18"},
      {kHeader + good + good.substr(0, good.size() - 1) + ",extra\n",
       "drug-reference list: record 2 (line 3): 19 fields where the header has 18"},
      {kHeader + "x1,P,M,ten,,,,,,,,,,,,,,\n",
       "drug-reference list: record 1 (line 2), field product_units_per_pack: \"ten\" is not a "
       "whole number"},
      {kHeader + "x1,P,M,1.5,,,,,,,,,,,,,,\n",
       "drug-reference list: record 1 (line 2), field product_units_per_pack: \"1.5\" is not a "
       "whole number"},
      {kHeader + "x1,P,M,99999999999999999999,,,,,,,,,,,,,,\n",
       "drug-reference list: record 1 (line 2), field product_units_per_pack: "
       "\"99999999999999999999\" is not a whole number"},
      {kHeader + good + "x1,P,M,1,H,5%,,,,,,,,,,,,\n",
       "drug-reference list: record 2 (line 3), field product_gst_percent: \"5%\" is not a "
       "number"},
      {kHeader + "x1,P,M,1,H,inf,,,,,,,,,,,,\n",
       "drug-reference list: record 1 (line 2), field product_gst_percent: \"inf\" is not a "
       "number"},
      {kHeader + "x1,P,M,1,H,5,3004,zero,,,,,,,,,,\n",
       "drug-reference list: record 1 (line 2), field product_minimum_stock: \"zero\" is not a "
       "whole number"},
      {kHeader + "x1,P,M,1,H,5,3004,0,1 0,,,,,,,,,\n",
       "drug-reference list: record 1 (line 2), field product_reorder_quantity: \"1 0\" is not "
       "a whole number"},
      {kHeader + "x1,P,,,,,,,,,,,,,,,,T1\n",
       "drug-reference list: record 1 (line 2), field product_item_type_id: \"T1\" is not a "
       "whole number"},
      {kHeader + good + "\n" + "x0,Again,,,,,,,,,,,,,,,,\n",
       "drug-reference list: record 2 (line 4), field reference_id: \"x0\" already used by "
       "record 1"},
      {kHeader + good + "x1,\"Open,,,,,,,,,,,,,,,,\n",
       "drug-reference list: record 2 (line 3), field product_name: the quoted field opened on "
       "line 3 is never closed"},
      {"reference_id,\"product_name\n",
       "drug-reference list: header, field 2: the quoted field opened on line 1 is never "
       "closed"},
  };
  // Whole messages are compared, since the record, line and field in them are what leads a user to
  // the bad spot. The number cases also fix what is refused: a value beyond 64 bits gets the same
  // message as a word, and "inf" is no number here although common C parsers accept it.
  for (const auto& [csv, message] : cases) EXPECT_EQ(error_of(csv), message) << csv;
}

// Runs a query that yields one integer on a connection borrowed from the pool for just that call,
// so it sees only what other connections have committed.
std::int64_t count(db::Pool& pool, const std::string& sql, const db::Params& params = {}) {
  return pool.with([&](db::Connection& c) { return c.scalar(sql, params).as_int(); });
}

// Creating the TestApp is what loads the list, as the test makes no load call of its own. It then
// reopens the same database file twice, once with a single row left and once with none, to tell
// the two outcomes apart.
TEST(DrugReferenceSeed, ShippedListLoadsOnceWithItsRecordsAsWritten) {
  const auto shipped = db::read_drug_reference_csv(db::shipped_drug_reference_csv());
  // Without this lower bound, an empty shipped list would equal an empty table and the comparison
  // of counts below would prove nothing.
  ASSERT_GT(shipped.size(), 500u);

  TestApp app;
  auto& pool = app.pool();
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM drug_reference_products"),
            static_cast<std::int64_t>(shipped.size()));
  // Counts rows that break the expected shape, so 0 is the pass. The typeof tests also catch NULL,
  // whose type is 'null', so GST and pack size must be present in each row. A NULL minimum_stock
  // would slip through, because NULL <> 0 is not true in SQL.
  EXPECT_EQ(count(pool,
                  "SELECT COUNT(*) FROM drug_reference_products "
                  "WHERE reorder_quantity IS NOT NULL OR minimum_stock <> 0 "
                  "OR typeof(gst_percent) <> 'real' OR typeof(units_per_pack) <> 'integer'"),
            0);
  EXPECT_GT(count(pool,
                  "SELECT COUNT(*) FROM drug_reference_products "
                  "WHERE classification_name = 'Narcotics'"),
            10);

  // The records that define the list's shape, column by column.
  auto conn = pool.acquire();
  // Sorting by molecule makes the row order independent of the load order, so it matches the
  // expected list below. Two of the three rows share a product name: a product with two molecules
  // takes one row for each, with its own reference_id and strength.
  const auto rows = conn->fetch_all(
      "SELECT reference_id, product_name, manufacturer_name, units_per_pack, drug_schedule, "
      "gst_percent, hsn_code, minimum_stock, reorder_quantity, classification_name, "
      "subclassification_name, molecule_name, composition_strength, product_item_type_id "
      "FROM drug_reference_products WHERE reference_id IN (?1, ?2, ?3) ORDER BY molecule_name",
      {"85f6980f-afbd-b1eb-7f68-15b6b82d2692", "7b6b89be-e2c1-2572-f98f-3442f82c2774",
       "fc1fdc2e-51c8-ff77-25bc-e8a327380f48"});
  ASSERT_EQ(rows.size(), 3u);
  // Turns a value into comparable text and marks NULL as <null>, so that a missing value cannot
  // pass for an empty string. Numbers go through as_text as well, hence the "5" expected for the
  // real GST column.
  const auto text = [](const db::Value& v) { return v.is_null() ? "<null>" : v.as_text(); };
  const std::vector<std::vector<std::string>> expected = {
      {"7b6b89be-e2c1-2572-f98f-3442f82c2774", "Deriphyllin Retard 150  Tablet PR", "Zydus Cadila",
       "30", "H", "5", "3004", "0", "<null>", "Other Cough Cold Preparations", "<null>",
       "Etofylline", "115mg", "1"},
      {"85f6980f-afbd-b1eb-7f68-15b6b82d2692", "Aciloc Only Oral Liquid",
       "Cadila Pharmaceuticals Ltd", "1", "H", "5", "3004", "0", "<null>",
       "Anti Ulcerants H2 Antagonists", "<null>", "Ranitidine", "25mg", "25"},
      {"fc1fdc2e-51c8-ff77-25bc-e8a327380f48", "Deriphyllin Retard 150  Tablet PR", "Zydus Cadila",
       "30", "H", "5", "3004", "0", "<null>", "Other Cough Cold Preparations", "<null>",
       "Theophylline", "35mg", "1"},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::string> got;
    for (const auto& v : rows[r].values()) got.push_back(text(v));
    EXPECT_EQ(got, expected[r]);
  }

  // A later open never merges into or reloads over existing rows, even a single one.
  conn->execute("DELETE FROM drug_reference_products WHERE reference_id <> ?1",
                {"85f6980f-afbd-b1eb-7f68-15b6b82d2692"});
  // Opens a second pool on the same file, which repeats the work done at open, then closes it. The
  // app's own pool stays open and is used to look at the result.
  db::create_pool_at_path(app.db_path())->close();
  // One remaining row is enough to stop the load. What counts is whether the table is empty, not
  // whether shipped records are missing from it.
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM drug_reference_products"), 1);

  // An emptied table is loaded again, whole.
  conn->execute("DELETE FROM drug_reference_products");
  db::create_pool_at_path(app.db_path())->close();
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM drug_reference_products"),
            static_cast<std::int64_t>(shipped.size()));
}

// Checks the data of the shipped list rather than the reader, so an edit to the list that breaks
// one of these rules fails here.
TEST(DrugReferenceSeed, ShippedListIsWellFormed) {
  const auto rows = db::read_drug_reference_csv(db::shipped_drug_reference_csv());
  std::set<std::string> schedules;
  for (const auto& r : rows) {
    // An id has groups of 8, 4, 4, 4 and 12 characters joined by four hyphens, 36 in total.
    EXPECT_EQ(r.reference_id.size(), 36u) << r.reference_id;
    EXPECT_FALSE(r.product_name.empty());
    EXPECT_TRUE(r.manufacturer_name && r.molecule_name && r.composition_strength) << r.product_name;
    // The presence test comes first in the condition, so an absent value fails the check instead
    // of being dereferenced.
    EXPECT_TRUE(r.units_per_pack && *r.units_per_pack >= 1 && *r.units_per_pack <= 1000)
        << r.product_name;
    EXPECT_TRUE(r.product_item_type_id && *r.product_item_type_id >= 1 &&
                *r.product_item_type_id <= 52)
        << r.product_name;
    // Collecting the distinct codes first means a wrong one is reported once rather than for each
    // product that carries it. A product without a schedule is allowed.
    if (r.drug_schedule) schedules.insert(*r.drug_schedule);
  }
  for (const auto& s : schedules) {
    EXPECT_TRUE(s == "H" || s == "H1" || s == "C" || s == "C1" || s == "G" || s == "X") << s;
  }
}

TEST(DrugReferenceSeed, MalformedListRollsBackAndLeavesTheTableEmpty) {
  TestApp app;
  auto& pool = app.pool();
  // Opening the app has already filled the table, and the load does nothing while rows exist, so
  // it has to be emptied before a bad list can be tried.
  pool.with([](db::Connection& c) { return c.execute("DELETE FROM drug_reference_products"); });
  const std::string csv = kHeader + "x1,First,,,,,,,,,,,,,,,,\n" + "x2,Second,,,,,,,,,,,,,,,,\n" +
                          "x3,Third,,abc,,,,,,,,,,,,,,\n";
  try {
    db::seed_drug_reference(pool, csv);
    ADD_FAILURE() << "the load succeeded";
  } catch (const db::DbError& e) {
    EXPECT_STREQ(e.what(),
                 "drug-reference list: record 3 (line 4), field product_units_per_pack: \"abc\" "
                 "is not a whole number");
  }
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM drug_reference_products"), 0);

  // A record the database refuses is named too, and nothing of the load stays.
  const auto exec = [&](const std::string& sql) {
    pool.with([&](db::Connection& c) {
      c.exec_script(sql);
      return 0;
    });
  };
  // The trigger lets the first record in and refuses the second. RAISE(ABORT) undoes only the
  // failing statement and keeps the transaction open, so the first row disappears only if the load
  // itself rolls back.
  exec(
      "CREATE TRIGGER refuse_second BEFORE INSERT ON drug_reference_products "
      "WHEN NEW.product_name = 'Second' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  try {
    db::seed_drug_reference(pool,
                            kHeader + "x1,First,,,,,,,,,,,,,,,,\n" + "x2,Second,,,,,,,,,,,,,,,,\n");
    ADD_FAILURE() << "the load succeeded";
  } catch (const db::DbError& e) {
    // The refusal carries the record's position followed by the database's own text, here the
    // trigger's word "refused".
    EXPECT_STREQ(e.what(), "drug-reference list: record 2 (line 3): refused");
  }
  exec("DROP TRIGGER refuse_second");
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM drug_reference_products"), 0);

  // With the table holding a row the list is not even read.
  pool.with([](db::Connection& c) {
    return c.execute(
        "INSERT INTO drug_reference_products (reference_id, product_name) "
        "VALUES ('own', 'Own')");
  });
  // This text has neither required column, so reading it would throw. Getting through without an
  // exception shows that the check for existing rows comes before the reader.
  EXPECT_NO_THROW(db::seed_drug_reference(pool, "not,a,list\n"));
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM drug_reference_products"), 1);
}

TEST(DrugReferenceSeed, ConcurrentFirstLoadsLoadTheListOnce) {
  // The desktop program and the configuration tool may open a new file at the same moment.
  TestApp app;
  app.pool().with(
      [](db::Connection& c) { return c.execute("DELETE FROM drug_reference_products"); });
  // A second pool on the same file plays the other program: the two loads have separate
  // connections and can coordinate only through the database.
  auto other = db::Pool::open(app.db_path());
  // Takes a pointer because std::async copies its arguments. No list is passed, so the load uses
  // the shipped one, as the count below confirms.
  const auto load = [](db::Pool* pool) { db::seed_drug_reference(*pool); };
  // Each round starts from an empty table, giving the two loads several chances to overlap in
  // different ways.
  for (int round = 0; round < 3; ++round) {
    app.pool().with(
        [](db::Connection& c) { return c.execute("DELETE FROM drug_reference_products"); });
    // launch::async forces a separate thread. A deferred task would only run inside get(), one
    // load after the other, with no contest between them.
    auto a = std::async(std::launch::async, load, &app.pool());
    auto b = std::async(std::launch::async, load, other.get());
    // get() rethrows whatever the load threw in its thread. The load that comes second therefore
    // has to end quietly, not with a lock or duplicate-key error.
    EXPECT_NO_THROW(a.get());
    EXPECT_NO_THROW(b.get());
    EXPECT_EQ(count(app.pool(), "SELECT COUNT(*) FROM drug_reference_products"),
              static_cast<std::int64_t>(
                  db::read_drug_reference_csv(db::shipped_drug_reference_csv()).size()));
  }
  other->close();
}

// The expected keys show the form. The text is split at +, comma or slash, each part is lowercased
// and loses its spaces, and the parts are sorted and joined with +. Strengths are sorted by
// themselves: 500mg/125mg becomes 125mg+500mg even though amoxycillin, the 500 mg part, stays
// first in the molecule key. Positions in the two keys therefore do not pair up.
TEST(CompositionKeys, OpenFillsMissingKeysAndLeavesSetOnesAlone) {
  TestApp app;
  auto& pool = app.pool();
  struct Product {
    const char* id;
    std::optional<std::string> molecule, strength, molecule_key, strength_key;
    std::optional<std::string> want_molecule_key, want_strength_key;
  };
  const std::vector<Product> products = {
      // Texts without keys get both keys.
      {"p1",
       "Paracetamol + Caffeine",
       "500 mg + 30 mg",
       {},
       {},
       "caffeine+paracetamol",
       "30mg+500mg"},
      // A molecule text without strength: one key, the other stays NULL.
      {"p2", "Cetirizine", {}, {}, {}, "cetirizine", {}},
      // Texts that give no key stay NULL (and are simply rewritten at every open).
      {"p3", "NA", "n/a", {}, {}, {}, {}},
      // One key missing: both are recomputed, the stale one too.
      {"p4",
       "Amoxycillin, Clavulanic Acid",
       "500mg/125mg",
       "stale",
       {},
       "amoxycillin+clavulanicacid",
       "125mg+500mg"},
      // Both keys present: not corrected even when stale.
      {"p5", "Ibuprofen", "400mg", "old", "keys", "old", "keys"},
      // No texts: nothing to do.
      {"p6", {}, {}, {}, {}, {}, {}},
  };
  // The rows go in by plain SQL after the app has opened, so that open's backfill has not seen
  // them and the keys stay exactly as given.
  for (const auto& p : products) {
    pool.with([&](db::Connection& c) {
      return c.execute(
          "INSERT INTO products (id, name, molecule_name, composition_strength, molecule_key, "
          "strength_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
          {p.id, std::string("Product ") + p.id, p.molecule, p.strength, p.molecule_key,
           p.strength_key});
    });
  }
  const auto audit_before = count(pool, "SELECT COUNT(*) FROM audit_events");

  // The second open has to give the same result as the first, so keys that have been filled in
  // must survive another run unchanged.
  for (int open = 0; open < 2; ++open) {
    db::create_pool_at_path(app.db_path())->close();
    for (const auto& p : products) {
      auto row = pool.with([&](db::Connection& c) {
        return c.fetch_one(
            "SELECT molecule_key, strength_key, updated_at FROM products WHERE id = ?1", {p.id});
      });
      EXPECT_EQ(row["molecule_key"].opt_text(), p.want_molecule_key) << p.id;
      EXPECT_EQ(row["strength_key"].opt_text(), p.want_strength_key) << p.id;
      // Filling in keys is upkeep, not an edit: it must leave updated_at unset, and the audit
      // count compared after the loop must not move.
      EXPECT_TRUE(row["updated_at"].is_null()) << p.id;
    }
  }
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM audit_events"), audit_before);
}

}  // namespace
