// Patients: MRN allocation, registration rules, the list and its search index, the CSV import,
// the exact-MRN lookup and the single-writer guard of registered data.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "after_commit.h"
#include "db/database.h"
#include "db/live_restore.h"
#include "db/pool.h"
#include "db/private_files.h"
#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;

namespace {

const char* const kGuardText =
    "Registered patients and doctors are managed on the reception host. Refresh LAN sync to "
    "receive changes.";

Json patient(TestApp& app, const std::string& name, const std::string& phone,
             Json extra = Json::object()) {
  Json args = {{"id", nullptr}, {"name", name}, {"phone", phone}};
  for (auto& [k, v] : extra.items()) args[k] = v;
  return app.invoke("save_patient", args);
}

std::int64_t scalar(TestApp& app, const std::string& sql) {
  return app.pool().acquire()->scalar(sql).as_int();
}

void set_role(TestApp& app, const std::string& role) {
  app.pool().acquire()->execute("UPDATE lan_sync_config SET machine_role = ?1", {role});
}

std::vector<std::string> names_of(const Json& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p["name"].get<std::string>());
  return out;
}

TEST(Patients, MrnsComeFromTheCounterAndSkipNumbersInUse) {
  TestApp app;
  Json first = patient(app, "Asha Rao", "98480 12345");
  EXPECT_EQ(first["mrn"], "P-000001");
  EXPECT_EQ(scalar(app, "SELECT next_value FROM counters WHERE counter_key = 'patient_mrn'"), 2);

  // An imported patient already holds P-000003: the allocator passes over it for good.
  app.invoke("import_patients_csv",
             {{"rows", {{{"name", "Imported"}, {"phone", "1"}, {"mrn", "P-000003"}}}}});
  EXPECT_EQ(patient(app, "B", "2")["mrn"], "P-000002");
  EXPECT_EQ(patient(app, "C", "3")["mrn"], "P-000004");
  EXPECT_EQ(scalar(app, "SELECT next_value FROM counters WHERE counter_key = 'patient_mrn'"), 5);

  app.pool().acquire()->execute(
      "UPDATE counters SET next_value = 1000000 WHERE counter_key = 'patient_mrn'");
  EXPECT_EQ(patient(app, "D", "4")["mrn"], "P-1000000");
}

TEST(Patients, RegistrationAndEditRules) {
  TestApp app;
  Json p = patient(app, "  Ravi Kumar ", "+91 (984) 801-2345",
                   {{"legalName", "  "},
                    {"abhaId", " 12-3456 "},
                    {"age", 41},
                    {"sex", ""},
                    {"address", " 4 MG Road "}});
  EXPECT_EQ(p, (Json{{"id", p["id"]},
                     {"name", "Ravi Kumar"},
                     {"legalName", "Ravi Kumar"},
                     {"mrn", "P-000001"},
                     {"phone", "919848012345"},
                     {"abhaId", "12-3456"},
                     {"age", 41},
                     {"sex", nullptr},
                     {"address", "4 MG Road"},
                     {"recordType", "registered"},
                     {"updatedAt", p["updatedAt"]}}));
  EXPECT_TRUE(p["updatedAt"].is_string());
  EXPECT_EQ(p.begin().key(), "id");
  EXPECT_EQ(app.invoke("get_patient", {{"patientId", p["id"]}}), p);

  // An edit rewrites every field but the MRN, and a blank legal name follows the name again.
  Json edited = app.invoke("save_patient", {{"id", p["id"]},
                                            {"name", "Ravi K"},
                                            {"legalName", nullptr},
                                            {"phone", "99999 00000"},
                                            {"abhaId", nullptr},
                                            {"age", nullptr},
                                            {"sex", "M"},
                                            {"address", nullptr}});
  EXPECT_EQ(edited["mrn"], "P-000001");
  EXPECT_EQ(edited["legalName"], "Ravi K");
  EXPECT_EQ(edited["phone"], "9999900000");
  EXPECT_EQ(edited["sex"], "M");
  EXPECT_EQ(edited["age"], nullptr);
  auto conn = app.pool().acquire();
  EXPECT_FALSE(conn->scalar("SELECT updated_at FROM patients").is_null());

  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> refusals = {
      {{{"id", nullptr}, {"name", "   "}, {"phone", ""}}, "Patient name is required"},
      {{{"id", nullptr}, {"name", "A"}, {"phone", "N/A"}}, "Phone number is required"},
      // A phone pasted from a spreadsheet's number column: its digits are not the phone's.
      {{{"id", nullptr}, {"name", "A"}, {"phone", " 9840012345.0 "}},
       "Phone 9840012345.0 has a decimal point; enter the phone number's digits"},
      {{{"id", nullptr}, {"name", "A"}, {"phone", "9.84001E+09"}},
       "Phone 9.84001E+09 is in scientific notation; enter the phone number's digits"},
      {{{"id", nullptr}, {"name", "A"}, {"phone", "1"}, {"sex", "m"}},
       "CHECK constraint failed: sex IN ('M', 'F', 'O')"},
      {{{"id", "no-such-id"}, {"name", "A"}, {"phone", "1"}},
       "no rows returned by a query that expected to return at least one row"},
      {{{"id", nullptr}, {"name", "A"}, {"phone", "1"}, {"age", 12.5}},
       "invalid args `age` for command `save_patient`: invalid type: floating point `12.5`, "
       "expected i64"},
      {{{"id", nullptr}, {"phone", "1"}},
       "invalid args `name` for command `save_patient`: command save_patient missing required "
       "key name"},
  };
  for (const auto& c : refusals) {
    EXPECT_EQ(app.invoke_error("save_patient", c.args), c.error) << c.args.dump();
  }
  EXPECT_EQ(conn->scalar("SELECT count(*) FROM patients").as_int(), 1);
  EXPECT_EQ(app.invoke_error("get_patient", {{"patientId", "missing"}}),
            "no rows returned by a query that expected to return at least one row");
}

TEST(Patients, ListIsNewestFirstAndCapped) {
  TestApp app;
  Json rows = Json::array();
  for (int i = 1; i <= 260; ++i)
    rows.push_back({{"name", fmt::format("Patient {:03}", i)}, {"phone", "1"}});
  app.invoke("import_patients_csv", {{"rows", rows}});
  // One statement time per row is not guaranteed to differ; spread them out.
  app.pool().acquire()->execute(
      "UPDATE patients SET created_at = strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', "
      "'+' || CAST(substr(name, 9) AS INTEGER) || ' minutes')");
  Json list = app.invoke("list_patients", {{"search", "  "}});
  ASSERT_EQ(list.size(), 250u);
  EXPECT_EQ(list[0]["name"], "Patient 260");
  EXPECT_EQ(list[249]["name"], "Patient 011");
  EXPECT_EQ(app.invoke("list_patients", Json::object()).size(), 250u);
  EXPECT_EQ(app.invoke("list_patients", {{"search", "patient"}}).size(), 250u);
}

// Every search answers exactly what the LIKE test over the five fields answers, whichever way
// the search index is used: long and short texts, wildcards, quotes, edited and synced patients.
TEST(Patients, SearchMatchesTheLikeTestExactly) {
  TestApp app;
  Json a = patient(app, "Lakshmi Narayanan", "9848012345", {{"abhaId", "91-2345-6789"}});
  patient(app, "Ravi \"Ravi\" Kumar", "9000011111", {{"legalName", "Ravindra Kumar"}});
  patient(app, "Zoë Fernandes", "8000022222");
  patient(app, "Mohan_Lal", "7000033333");
  app.invoke("save_patient", {{"id", a["id"]},
                              {"name", "Lakshmi N"},
                              {"phone", "9848012345"},
                              {"abhaId", "91-2345-6789"}});
  {
    // Rows applied by installation sync arrive with audit capture suppressed.
    auto conn = app.pool().acquire();
    kalvix::db::Transaction tx(*conn);
    conn->execute("INSERT INTO sync_write_suppression (id) VALUES (1)");
    conn->execute(
        "INSERT INTO patients (id, mrn, name, legal_name, phone) VALUES "
        "('synced', 'P-000777', 'Synced Person', 'Synced Person', '6000044444')");
    // A patient registered on the host years ago arrives now with its own creation time, and
    // lists among the older ones.
    conn->execute(
        "INSERT INTO patients (id, mrn, name, legal_name, phone, created_at) VALUES "
        "('synced-old', 'P-000123', 'Old Ravi Kumar', 'Old Ravi Kumar', '9848000000', "
        "'2019-05-01T09:00:00.000Z')");
    conn->execute("DELETE FROM sync_write_suppression");
    tx.commit();
  }
  // Two patients created in the same millisecond, and one whose creation time is corrected.
  app.pool().acquire()->execute(
      "UPDATE patients SET created_at = '2021-02-03T04:05:06.789Z' WHERE name IN ('Zoë "
      "Fernandes', 'Mohan_Lal')");
  app.pool().acquire()->execute(
      "UPDATE patients SET created_at = '2018-01-01T00:00:00.000Z' WHERE name = 'Lakshmi N'");

  const std::vector<std::string> searches = {
      "lakshmi", "LAKSHMI N", "Narayanan", "p-0000", "P-000777", "9848", "848",
      "2345-67", "ravindra",  "\"Ravi\"",  "zoë",    "ZOË",      "fern", "mohan_",
      "n_l",     "%lal",      "a",         "ku",     "xyz",      "0000", "Synced",
      "'",       "a%u",       "r%k%r",     "kumar",  "ravi",     "984",  "an"};
  // Newest first by creation time; patients created in the same millisecond in either order.
  auto by_time = [&](std::vector<std::string> names) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& n : names) {
      out.push_back({app.pool()
                         .acquire()
                         ->scalar("SELECT created_at FROM patients WHERE name = ?1", {n})
                         .as_text(),
                     n});
    }
    for (auto run = out.begin(); run != out.end();) {
      auto end = std::find_if(run, out.end(), [&](const auto& x) { return x.first != run->first; });
      std::sort(run, end);
      run = end;
    }
    return out;
  };
  for (const auto& s : searches) {
    std::vector<std::string> expected;
    for (const auto& row : app.pool().acquire()->fetch_all(
             "SELECT name FROM patients WHERE name LIKE ?1 OR legal_name LIKE ?1 OR "
             "COALESCE(mrn, '') LIKE ?1 OR phone LIKE ?1 OR COALESCE(abha_id, '') LIKE ?1 "
             "ORDER BY created_at DESC, name",
             {"%" + s + "%"})) {
      expected.push_back(row[0].as_text());
    }
    EXPECT_EQ(by_time(names_of(app.invoke("list_patients", {{"search", "  " + s + " "}}))),
              by_time(expected))
        << s;
  }
  // The edit moved the old name out of the index.
  EXPECT_TRUE(app.invoke("list_patients", {{"search", "Narayanan"}}).empty());
  EXPECT_EQ(names_of(app.invoke("list_patients", {{"search", "p-000777"}})),
            std::vector<std::string>{"Synced Person"});
}

// A pasted page of text in the search box once became one index phrase of as many trigrams as
// characters, looked up for minutes; the index now narrows by the start of each run.
TEST(Patients, ALongSearchTextAnswersAtOnceAndStillMatchesExactly) {
  TestApp app;
  patient(app, "Venkata Subramanian Ramakrishnan Iyer Sundaresan", "9848012345");
  for (int i = 0; i < 40; ++i)
    patient(app, "Patient xxxx xxx " + std::to_string(i), "90000" + std::to_string(10000 + i));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(app.invoke("list_patients", {{"search", std::string(45000, 'x')}}).size(), 0u);
  // Far below the minutes it took, with room for a busy machine (a tenth of a second alone).
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(
      app.invoke("list_patients", {{"search", "Venkata Subramanian Ramakrishnan Iyer Sundaresan"}})
          .size(),
      1u);
  EXPECT_EQ(
      app.invoke("list_patients", {{"search", "Venkata Subramanian Ramakrishnan Iyer Sundaresam"}})
          .size(),
      0u);
  // More runs than the index looks up: the exact test still checks every one.
  EXPECT_EQ(app.invoke("list_patients", {{"search", "Ven%Sub%Ram%Iyer%Sund%resan"}}).size(), 1u);
  EXPECT_EQ(app.invoke("list_patients", {{"search", "Ven%Sub%Ram%Iyer%Sund%resaX"}}).size(), 0u);
}

// The search index's key follows the creation time. A time far from today (a reception computer
// with a wrong clock, a slip in an imported date) or a text that is no time at all must still be
// stored and found: the key once overflowed after 2248 and before 1692 and the patient could not
// be stored at all. Times inside that range keep the key they always had.
TEST(Patients, AnyCreationTimeGetsASearchKey) {
  TestApp app;
  struct Case {
    const char* id;
    const char* created_at;
  };
  const Case cases[] = {
      {"year-2300", "2300-01-01T00:00:00.000Z"},
      {"year-9999", "9999-12-31T23:59:59.999Z"},
      {"year-1600", "1600-06-15T10:00:00.000Z"},
      {"year-0000", "0000-01-01T00:00:00.000Z"},
      {"no-date", "not a date"},
      {"empty", ""},
      {"same-ms-1", "2026-03-04T05:06:07.089Z"},
      {"same-ms-2", "2026-03-04T05:06:07.089Z"},
      {"ordinary", "2024-11-02T08:30:00.000Z"},
  };
  {
    auto conn = app.pool().acquire();
    for (const Case& c : cases) {
      conn->execute(
          "INSERT INTO patients (id, name, legal_name, phone, created_at) "
          "VALUES (?1, 'Keyed ' || ?1, 'Keyed ' || ?1, '98480', ?2)",
          {c.id, c.created_at});
    }
  }
  auto key_of = [&](const std::string& id) {
    return app.pool()
        .acquire()
        ->scalar("SELECT search_key FROM patient_search_keys WHERE patient_id = ?1", {id})
        .as_int();
  };
  const std::int64_t k2026 = std::int64_t{1772600767089} * 1048576;
  // Inside the range: the millisecond since 1970 times 2^20, the second of a millisecond next.
  EXPECT_EQ(key_of("same-ms-1"), k2026);
  EXPECT_EQ(key_of("same-ms-2"), k2026 + 1);
  EXPECT_EQ(key_of("ordinary"), std::int64_t{1730536200000} * 1048576);
  // A text that is no time counts as 1970, as before.
  EXPECT_EQ(key_of("no-date"), 0);
  EXPECT_EQ(key_of("empty"), 1);
  // Outside it: the newest and the oldest keys, in the order they came.
  EXPECT_GT(key_of("year-2300"), key_of("ordinary"));
  EXPECT_EQ(key_of("year-9999"), key_of("year-2300") + 1);
  EXPECT_LT(key_of("year-1600"), key_of("no-date"));
  EXPECT_EQ(key_of("year-0000"), key_of("year-1600") + 1);

  // Every one is found by the search, newest first by key.
  EXPECT_EQ(names_of(app.invoke("list_patients", {{"search", "Keyed"}})),
            (std::vector<std::string>{"Keyed year-9999", "Keyed year-2300", "Keyed same-ms-2",
                                      "Keyed same-ms-1", "Keyed ordinary", "Keyed empty",
                                      "Keyed no-date", "Keyed year-0000", "Keyed year-1600"}));
  // A creation time corrected to one out of range moves the patient there too.
  app.pool().acquire()->execute(
      "UPDATE patients SET created_at = '2400-02-29T00:00:00.000Z' WHERE id = 'ordinary'");
  EXPECT_EQ(key_of("ordinary"), key_of("year-9999") + 1);
  EXPECT_EQ(app.invoke("list_patients", {{"search", "Keyed ordinary"}}).size(), 1u);
  EXPECT_EQ(scalar(app, "SELECT count(*) FROM patient_search"), 9);
}

TEST(Patients, ImportReportsEveryRow) {
  TestApp app;
  patient(app, "Existing", "1");  // holds P-000001
  Json rows = {
      {{"name", "Anita"},
       {"phone", "98480-11111"},
       {"mrn", " OLD-17 "},
       {"sex", " f "},
       {"age", 30}},
      {{"name", "  "}, {"phone", "1"}},
      {{"name", "Bala"}, {"phone", "N/A"}},
      {{"name", "Chitra"}, {"phone", "2"}, {"mrn", "OLD-17"}, {"sex", "male"}},
      {{"name", "Dev"}, {"phone", "3"}, {"mrn", "P-000001"}, {"legalName", "Devendra"}},
      Json::array({"Esha", "4", nullptr, "P-000010", "ABHA-1", 7, "O", "Pune"}),
      {{"name", "Farid"}, {"phone", "5"}, {"unknownColumn", "ignored"}},
  };
  Json r = app.invoke("import_patients_csv", {{"rows", rows}});
  auto row = [](int n, bool imported, Json reason, Json mrn) {
    return Json{{"rowNumber", n}, {"imported", imported}, {"reason", reason}, {"mrn", mrn}};
  };
  EXPECT_EQ(
      r, (Json{{"imported", 5},
               {"skipped", 2},
               {"rows",
                {row(1, true, nullptr, "OLD-17"), row(2, false, "Missing name or phone", nullptr),
                 row(3, false, "Missing name or phone", nullptr), row(4, true, nullptr, "P-000002"),
                 row(5, true, nullptr, "P-000003"), row(6, true, nullptr, "P-000010"),
                 row(7, true, nullptr, "P-000004")}}}));
  auto conn = app.pool().acquire();
  auto anita =
      conn->fetch_one("SELECT phone, sex, age, legal_name FROM patients WHERE mrn = 'OLD-17'");
  EXPECT_EQ(anita[0].as_text(), "9848011111");
  EXPECT_EQ(anita[1].as_text(), "F");
  EXPECT_EQ(anita[2].as_int(), 30);
  EXPECT_EQ(anita[3].as_text(), "Anita");
  EXPECT_TRUE(conn->scalar("SELECT sex FROM patients WHERE name = 'Chitra'").is_null());
  EXPECT_EQ(conn->scalar("SELECT legal_name FROM patients WHERE name = 'Dev'").as_text(),
            "Devendra");
  EXPECT_EQ(conn->scalar("SELECT abha_id || '|' || age || '|' || sex || '|' || address "
                         "FROM patients WHERE name = 'Esha'")
                .as_text(),
            "ABHA-1|7|O|Pune");
  // Later allocations pass over the imported P-000010.
  conn->execute("UPDATE counters SET next_value = 10 WHERE counter_key = 'patient_mrn'");
  EXPECT_EQ(patient(app, "G", "6")["mrn"], "P-000011");

  EXPECT_EQ(app.invoke("import_patients_csv", {{"rows", Json::array()}}),
            (Json{{"imported", 0}, {"skipped", 0}, {"rows", Json::array()}}));
}

// Rows as spreadsheets mangle them: each is stored right or refused with its reason, and the
// counts add up to the rows sent.
// Names and phones a spreadsheet mangled, texts longer than the patient form takes or holding a
// control character, and ages no person has: each such row is skipped with its reason, the
// others imported.
TEST(Patients, ImportRefusesRowsThatCannotBeStoredAsTheyStand) {
  TestApp app;
  struct Case {
    Json row;
    Json reason;  // null: imported
  };
  const std::string long_name(201, 'a');
  const std::string tamil_200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "க";  // 200 characters, 600 bytes
    return s;
  }();
  const std::vector<Case> cases = {
      {{{"name", "Asha"}, {"phone", "9.84001E+09"}},
       "Phone 9.84001E+09 was saved in scientific notation; save the phone column as text and "
       "import again"},
      {{{"name", "Bala"}, {"phone", " 9,84E+9 "}},
       "Phone 9,84E+9 was saved in scientific notation; save the phone column as text and import "
       "again"},
      {{{"name", "Chitra"}, {"phone", "+91 98400 12345"}}, nullptr},
      // A number format's decimal point would add a digit: 98400123450.
      {{{"name", "Jaya"}, {"phone", "9840012345.0"}},
       "Phone 9840012345.0 was saved as a number with a decimal point; save the phone column as "
       "text and import again"},
      {{{"name", "Kala"}, {"phone", "98400.12345"}},
       "Phone 98400.12345 was saved as a number with a decimal point; save the phone column as "
       "text and import again"},
      {{{"name", "Latha"}, {"phone", "984.001.2345"}}, nullptr},
      {{{"name", "Mani"}, {"phone", "+91-98400-12345"}}, nullptr},
      {{{"name", "Dev"}, {"phone", "9840012345"}}, nullptr},
      {{{"name", long_name}, {"phone", "1"}}, "Name is longer than 200 characters"},
      {{{"name", tamil_200}, {"phone", "2"}}, nullptr},
      // A name is held to the patient form's rule: one line, no control character but a tab,
      // which the form keeps too.
      {{{"name", "Esha\nRao"}, {"phone", "3"}},
       "Name contains a line break or other control character"},
      {{{"name", "Farid\tK"}, {"phone", "4"}}, nullptr},
      {{{"name", std::string("Gita\0Rao", 8)}, {"phone", "5"}},
       "Name contains a line break or other control character"},
      {{{"name", "\t Hari \r\n"}, {"phone", "6"}}, nullptr},
      {{{"name", "Indu"}, {"phone", "7"}, {"legalName", "Indu\rK"}},
       "Legal name contains a line break or other control character"},
      {{{"name",
         "Ila\xC2\x85"
         "Devi"},
        {"phone", "25"}},
       "Name contains a line break or other control character"},
      {{{"name", "=HYPERLINK(\"http://x\",\"y\")"}, {"phone", "8"}}, nullptr},
      {{{"name", "Jiva"}, {"phone", "9"}, {"age", -1}}, "Age must be between 0 and 150 years."},
      {{{"name", "Kiran"}, {"phone", "10"}, {"age", 151}}, "Age must be between 0 and 150 years."},
      {{{"name", "Leela"}, {"phone", "11"}, {"age", 150}}, nullptr},
      {{{"name", "Mala"}, {"phone", "12"}, {"age", 0}}, nullptr},
      {{{"name", "Nila"}, {"phone", "13"}, {"address", std::string(1001, 'x')}},
       "Address is longer than 1000 characters"},
      {{{"name", "Omana"}, {"phone", "14"}, {"address", tamil_200 + tamil_200}}, nullptr},
      {{{"name", "Padma"}, {"phone", "15"}, {"abhaId", long_name}},
       "National Health ID is longer than 200 characters"},
      {{{"name", "Rani"}, {"phone", "16"}, {"mrn", long_name}},
       "MRN is longer than 200 characters"},
      {{{"name", "Sita"}, {"phone", std::string(100000, '9')}},
       "Phone is longer than 200 characters"},
      // The other texts hold no control character, as the patient form's: a NUL, DEL or the C1
      // range anywhere; a line break but in the address, which holds lines; a tab is kept.
      {{{"name", "Tara"}, {"phone", "17"}, {"address", std::string("12 Car Street\0", 14)}},
       "Address contains a control character"},
      {{{"name", "Uma"}, {"phone", "18"}, {"address", "12 Car Street\r\nMylapore\tChennai"}},
       nullptr},
      {{{"name", "Vani"}, {"phone", std::string("19\0 20", 6)}},
       "Phone contains a line break or other control character"},
      {{{"name", "Wahida"}, {"phone", "21"}, {"mrn", "P-\x7F"}},
       "MRN contains a line break or other control character"},
      {{{"name", "Yamuna"}, {"phone", "22"}, {"mrn", "OLD\n7"}},
       "MRN contains a line break or other control character"},
      {{{"name", "Zara"},
        {"phone", "23"},
        {"abhaId",
         "12\xC2\x85"
         "3456"}},
       "National Health ID contains a line break or other control character"},
      {{{"name", "Anu"}, {"phone", "24"}, {"mrn", "OLD\t8"}}, nullptr},
  };
  Json rows = Json::array();
  for (const Case& c : cases) rows.push_back(c.row);
  Json r = app.invoke("import_patients_csv", {{"rows", rows}});
  ASSERT_EQ(r["rows"].size(), cases.size());
  std::int64_t refused = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(r["rows"][i]["reason"], cases[i].reason) << "row " << i + 1;
    EXPECT_EQ(r["rows"][i]["imported"], cases[i].reason.is_null()) << "row " << i + 1;
    if (!cases[i].reason.is_null()) ++refused;
  }
  EXPECT_EQ(r["skipped"], refused);
  EXPECT_EQ(r["imported"].get<std::int64_t>() + r["skipped"].get<std::int64_t>(),
            static_cast<std::int64_t>(cases.size()));
  EXPECT_EQ(scalar(app, "SELECT COUNT(*) FROM patients"), r["imported"].get<std::int64_t>());
  EXPECT_EQ(scalar(app, "SELECT COUNT(*) FROM patients WHERE phone = '98400109'"), 0);
  EXPECT_EQ(scalar(app, "SELECT COUNT(*) FROM patients WHERE phone = '98400123450'"), 0);
  EXPECT_EQ(scalar(app, "SELECT COUNT(*) FROM patients WHERE phone = '9840012345'"), 2);
  EXPECT_EQ(scalar(app, "SELECT COUNT(*) FROM patients WHERE name = 'Hari'"), 1);
  EXPECT_EQ(scalar(app,
                   "SELECT COUNT(*) FROM patients WHERE instr(address, char(0)) OR "
                   "instr(phone, char(0)) OR instr(mrn, char(127))"),
            0);
  EXPECT_EQ(scalar(app,
                   "SELECT COUNT(*) FROM patients WHERE address = '12 Car Street' || "
                   "char(13, 10) || 'Mylapore' || char(9) || 'Chennai'"),
            1);
  EXPECT_EQ(scalar(app, "SELECT COUNT(*) FROM patients WHERE mrn = 'OLD' || char(9) || '8'"), 1);
}

TEST(Patients, ImportRefusesAMalformedRequestBeforeWritingAnything) {
  TestApp app;
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"name", "A"}, {"phone", "1"}, {"age", 12.5}},
       "invalid args `rows` for command `import_patients_csv`: invalid type: floating point "
       "`12.5`, expected i64"},
      {{{"name", "A"}},
       "invalid args `rows` for command `import_patients_csv`: missing field `phone`"},
      {{{"name", 5}, {"phone", "1"}},
       "invalid args `rows` for command `import_patients_csv`: invalid type: integer `5`, "
       "expected a string"},
      {Json::array({"A", "1"}),
       "invalid args `rows` for command `import_patients_csv`: invalid length 2, expected struct "
       "PatientImportRow with 8 elements"},
  };
  for (const auto& [bad, error] : cases) {
    Json rows = {{{"name", "Good"}, {"phone", "1"}}, bad};
    EXPECT_EQ(app.invoke_error("import_patients_csv", {{"rows", rows}}), error);
  }
  EXPECT_EQ(scalar(app, "SELECT count(*) FROM patients"), 0);
}

TEST(Patients, ImportStopsAtADatabaseErrorKeepingEarlierRows) {
  TestApp app;
  // A trigger standing in for a failure the import cannot foresee (a full disk, say), hit in
  // the second batch of rows.
  app.pool().acquire()->exec_script(
      "CREATE TRIGGER fail_on_bad BEFORE INSERT ON patients WHEN NEW.name = 'Bad' "
      "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
  Json rows = Json::array();
  for (int i = 0; i < 250; ++i) rows.push_back({{"name", fmt::format("P{}", i)}, {"phone", "1"}});
  rows.push_back({{"name", "Bad"}, {"phone", "1"}});
  rows.push_back({{"name", "After"}, {"phone", "1"}});
  EXPECT_EQ(app.invoke_error("import_patients_csv", {{"rows", rows}}),
            "The import stopped at row 251 of 252 because of a database error (disk I/O error): "
            "the 250 patients imported from the rows before it are kept. Import only the rows "
            "from row 251 on, or those patients will be registered twice.");
  EXPECT_EQ(scalar(app, "SELECT count(*) FROM patients"), 250);
  EXPECT_EQ(scalar(app, "SELECT count(*) FROM patient_search_keys"), 250);
  EXPECT_EQ(scalar(app, "SELECT count(*) FROM patients WHERE name = 'After'"), 0);
  // The connection is usable afterwards: no transaction was left open on it.
  app.pool().acquire()->exec_script("DROP TRIGGER fail_on_bad");
  EXPECT_EQ(patient(app, "Next", "2")["mrn"], "P-000251");
}

// An import whose next batch cannot start, the file's write lock held elsewhere past the pool's
// busy time-out (5 s), answers with where it stopped and the patients kept, never a bare
// "database is locked" after hundreds of patients were imported: the user, told the import
// failed, would import them again and register them twice.
struct CutImport {
  std::string answer;
  std::size_t rows = 0;
  // The patients the two batches committed before the cut hold (a batch ends at 200 rows or
  // sooner, once it has held the file long enough).
  std::int64_t kept = 0;
};

// 1010 rows, the first ten without a phone (skipped); `hold` runs after the second batch is
// committed and must take the file's write lock until `release`. `after` outlives the
// connections it hooks.
CutImport cut_import(TestApp& app, kalvix::testing::AfterCommit& after,
                     const std::function<void()>& hold, const std::function<void()>& release) {
  Json rows = Json::array();
  for (int i = 0; i < 10; ++i)
    rows.push_back({{"name", fmt::format("No phone {}", i)}, {"phone", ""}});
  for (int i = 0; i < 1000; ++i) rows.push_back({{"name", fmt::format("P{}", i)}, {"phone", "98"}});
  CutImport cut;
  after.install(app.pool());
  after.at = 2;
  after.fn = [&] {
    cut.kept = kalvix::db::Connection(app.db_path(), {})
                   .scalar("SELECT count(*) FROM patients WHERE name GLOB 'P[0-9]*'")
                   .as_int();
    hold();
  };
  after.armed = true;
  cut.answer = app.invoke_error("import_patients_csv", {{"rows", rows}});
  release();
  EXPECT_TRUE(after.ran) << "the step meant for the second batch never ran";
  cut.rows = rows.size();
  return cut;
}

// Who held the file names itself in the answer: another program on the file, or other work of
// this program (its own long write, an import of old stock or sales, say).
TEST(Patients, AnImportCutByAnotherWriterSaysWhereItStoppedAndWhatIsKept) {
  for (const bool ours : {false, true}) {
    SCOPED_TRACE(ours ? "this program" : "another program");
    TestApp app;
    kalvix::testing::AfterCommit after;
    kalvix::db::Connection other(app.db_path(), {});
    std::optional<kalvix::db::PooledConnection> own;
    std::optional<kalvix::db::Transaction> held;
    const CutImport cut = cut_import(
        app, after,
        [&] {
          if (ours) {
            own.emplace(app.pool().acquire());
            held.emplace(**own);
          } else {
            held.emplace(other);
          }
        },
        [&] {
          held.reset();
          own.reset();
        });
    ASSERT_GT(cut.kept, 0);
    const std::int64_t stopped_at = cut.kept + 11;
    EXPECT_EQ(
        cut.answer,
        fmt::format("The import stopped at row {0} of 1010 because {1} kept the database "
                    "busy: the {2} patients imported from the rows before it are kept. "
                    "Import only the rows from row {0} on, or those patients will be "
                    "registered twice.",
                    stopped_at, ours ? "other work of this program" : "another program", cut.kept));
    EXPECT_EQ(scalar(app, "SELECT count(*) FROM patients"), cut.kept);
    EXPECT_EQ(scalar(app, fmt::format("SELECT count(*) FROM patients WHERE name IN ('P0', 'P{}')",
                                      cut.kept - 1)),
              2);
    // Importing the rows from the one it stopped at on, as told, registers every patient once.
    Json rest = Json::array();
    for (std::int64_t i = cut.kept; i < 1000; ++i)
      rest.push_back({{"name", fmt::format("P{}", i)}, {"phone", "98"}});
    EXPECT_EQ(app.invoke("import_patients_csv", {{"rows", rest}})["imported"], 1000 - cut.kept);
    EXPECT_EQ(scalar(app, "SELECT count(DISTINCT name) FROM patients"), 1000);
    EXPECT_EQ(scalar(app, "SELECT count(*) FROM patients"), 1000);
  }
}

TEST(Patients, AnImportCutByARestoreSaysTheRestoredRecordsDecideWhatIsKept) {
  TestApp app;
  patient(app, "In the backup", "1");
  const std::string backup = app.invoke("run_database_backup")["path"];
  const auto staged = app.dir() / "staged.db";
  std::filesystem::copy_file(backup, staged);
  // Another program restores the backup: it holds the write lock from before the third batch
  // until the import has answered.
  std::promise<void> locked, answered;
  std::thread restore;
  kalvix::testing::AfterCommit after;
  const CutImport cut = cut_import(
      app, after,
      [&] {
        restore = std::thread([&] {
          kalvix::db::restore_into_live(kalvix::db::check_installation_files(app.db_path()), staged,
                                        std::chrono::seconds(30), [&](kalvix::db::Connection&) {
                                          locked.set_value();
                                          answered.get_future().wait();
                                        });
        });
        locked.get_future().wait();
      },
      [&] {
        answered.set_value();
        restore.join();
      });
  ASSERT_GT(cut.kept, 0);
  EXPECT_EQ(cut.answer,
            fmt::format("A backup is being restored into the database, so the import stopped at "
                        "row {} of 1010. The restored records may not hold the {} patients "
                        "imported from the rows before it: once the restore has finished, look "
                        "them up before importing those rows again.",
                        cut.kept + 11, cut.kept));
  EXPECT_EQ(scalar(app, "SELECT count(*) FROM patients"), 1);
}

// The import runs on in the program whatever its page does: a second press, or the page
// reloaded and the file sent again, while it runs is refused, so every row is registered once.
// Once it has answered (imported, or stopped by an error) the next import runs.
TEST(Patients, ASecondImportWhileOneRunsIsRefused) {
  TestApp app;
  Json rows = Json::array();
  for (int i = 0; i < 1000; ++i) {
    rows.push_back({{"name", fmt::format("P{}", i)}, {"phone", fmt::format("9700{:06}", i)}});
  }
  // The first import waits after its first batch until the second has been answered.
  kalvix::testing::AfterCommit after;
  after.install(app.pool());
  after.at = 1;
  std::promise<void> first_running, second_answered;
  after.fn = [&] {
    first_running.set_value();
    second_answered.get_future().wait();
  };
  after.armed = true;
  std::future<Json> first = std::async(std::launch::async, [&] {
    return app.invoke("import_patients_csv", {{"rows", rows}});
  });
  first_running.get_future().wait();
  const kalvix::app::Answer second = app.answer("import_patients_csv", Json{{"rows", rows}}.dump());
  second_answered.set_value();
  EXPECT_EQ(second.ok ? "(ran beside the first)" : second.body,
            "A patient import is already running. Wait for it to finish, then look at the "
            "register before importing this file again.");
  EXPECT_EQ(first.get()["imported"], 1000);
  EXPECT_TRUE(after.ran);
  EXPECT_EQ(scalar(app, "SELECT count(*) FROM patients"), 1000);
  EXPECT_EQ(scalar(app, "SELECT count(DISTINCT name) FROM patients"), 1000);

  // An import that stops at a database error leaves the next one free to run.
  app.pool().acquire()->exec_script(
      "CREATE TRIGGER fail_on_bad BEFORE INSERT ON patients WHEN NEW.name = 'Bad' "
      "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
  EXPECT_EQ(
      app.invoke_error("import_patients_csv", {{"rows", {{{"name", "Bad"}, {"phone", "1"}}}}}),
      "The import stopped at row 1 of 1 because of a database error (disk I/O error): the 0 "
      "patients imported from the rows before it are kept. Import only the rows from row 1 "
      "on, or those patients will be registered twice.");
  EXPECT_EQ(app.invoke("import_patients_csv",
                       {{"rows", {{{"name", "Next"}, {"phone", "1"}}}}})["imported"],
            1);
}

// Two desks save a patient every 50 ms while a register of several thousand patients is
// imported: one a command of this program, beside the import; one another program on the same
// file (its own pool, which the importing program cannot see waiting). Both programs wait for the
// write lock as the program always does (its busy time, db::kBusyTimeout). Between its batches
// the import lets both in: no save waits out that busy time and is refused, the import keeps
// every row, and each desk's saves go through while the import runs, not only once it has ended.
// That is read from the records, not from a clock: a save that went in between two batches drew
// its MRN between the first and the last of the import's, however slowly a busy machine ran
// them. How many saves got through and the longest wait go to the output, not into assertions.
TEST(Patients, AnImportLetsTheOtherDesksSaveBetweenItsBatches) {
  TestApp made;  // the file, made as the program makes it
  kalvix::db::Pool::Settings settings;
  settings.connection.busy_timeout = kalvix::db::kBusyTimeout;
  TestApp::Options same_file;
  same_file.db_path = made.db_path();
  same_file.open_database = false;
  TestApp app(same_file);
  TestApp other(same_file);
  for (TestApp* program : {&app, &other}) {
    ASSERT_TRUE(
        program->app().state().register_pool(kalvix::db::Pool::open(made.db_path(), settings)));
  }
  constexpr int kRows = 6000;
  Json rows = Json::array();
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(
        {{"name", fmt::format("Imported {}", i)}, {"phone", fmt::format("9700{:06}", i)}});
  }
  struct Desk {
    TestApp* app;
    std::string label;
    std::vector<std::string> mrns;  // of the saves that went through
    std::vector<std::string> refused;
    std::chrono::milliseconds longest{0};
  };
  Desk desks[] = {{&app, "this program"}, {&other, "another program"}};
  std::atomic<bool> importing{true};
  std::vector<std::thread> threads;
  for (Desk& desk : desks) {
    threads.emplace_back([&desk, &importing] {
      for (int n = 0; importing; ++n) {
        const auto began = std::chrono::steady_clock::now();
        const Json args = {{"id", nullptr},
                           {"name", fmt::format("{} desk {}", desk.label, n)},
                           {"phone", "98480"}};
        const auto answer = desk.app->answer("save_patient", args.dump());
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
        desk.longest = std::max(desk.longest, took);
        if (answer.ok) {
          desk.mrns.push_back(Json::parse(answer.body)["mrn"]);
        } else {
          desk.refused.push_back(answer.body);
        }
        std::this_thread::sleep_until(began + std::chrono::milliseconds(50));
      }
    });
  }
  const auto began = std::chrono::steady_clock::now();
  const Json imported = app.invoke("import_patients_csv", {{"rows", rows}});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  importing = false;
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(imported["imported"], kRows);
  EXPECT_EQ(imported["skipped"], 0);
  // The import's first and last MRN: every number drawn in between went to a row of the import
  // or to a save let in between two of its batches.
  const auto number = [](const std::string& mrn) { return std::stoll(mrn.substr(2)); };
  std::vector<std::int64_t> import_mrns;
  for (const Json& row : imported["rows"]) import_mrns.push_back(number(row["mrn"]));
  ASSERT_EQ(import_mrns.size(), static_cast<std::size_t>(kRows));
  const auto [first, last] = std::minmax_element(import_mrns.begin(), import_mrns.end());
  for (const Desk& desk : desks) {
    EXPECT_EQ(desk.refused, std::vector<std::string>{}) << "a desk of " << desk.label;
    const auto between = std::count_if(desk.mrns.begin(), desk.mrns.end(), [&](const auto& mrn) {
      return number(mrn) > *first && number(mrn) < *last;
    });
    EXPECT_GT(between, 0) << "no save of a desk of " << desk.label
                          << " went through while the import ran";
    std::cout << fmt::format(
        "[ figures  ] an import of {} rows ({} ms) beside a desk of {}: {} saves through, {} of "
        "them between its batches, the longest waiting {} ms\n",
        kRows, took.count(), desk.label, desk.mrns.size(), between, desk.longest.count());
  }
  const std::int64_t saved = desks[0].mrns.size() + desks[1].mrns.size();
  EXPECT_EQ(scalar(app, "SELECT count(*) FROM patients"), kRows + saved);
  EXPECT_EQ(scalar(app, "SELECT count(DISTINCT mrn) FROM patients"), kRows + saved);
}

TEST(Patients, LookupByExactMrn) {
  TestApp app;
  Json p = patient(app, "Asha", "98480");
  EXPECT_EQ(app.invoke("lookup_patient_by_mrn",
                       {{"mrn", "  P-000001 "}, {"organizationId", "single-org"}}),
            (Json{{"id", p["id"]},
                  {"name", "Asha"},
                  {"mrn", "P-000001"},
                  {"phone", "98480"},
                  {"matchedExisting", true}}));
  EXPECT_EQ(app.invoke("lookup_patient_by_mrn", {{"mrn", "p-000001"}}), nullptr);
  EXPECT_EQ(app.invoke("lookup_patient_by_mrn", {{"mrn", "  "}}), nullptr);
}

TEST(Patients, RegisteredDataIsReadOnlyOnALanClient) {
  TestApp app;
  Json p = patient(app, "Asha", "1");
  set_role(app, "client");
  // The guard answers first, even for requests that would fail their own checks.
  const std::vector<std::pair<std::string, Json>> writes = {
      {"save_patient", {{"id", nullptr}, {"name", " "}, {"phone", ""}}},
      {"save_patient", {{"id", p["id"]}, {"name", "New"}, {"phone", "2"}}},
      {"import_patients_csv", {{"rows", {{{"name", "A"}, {"phone", "1"}}}}}},
      {"save_doctor", {{"name", " "}, {"registrationNumber", " "}}},
      {"save_speciality_lookup", {{"name", " "}}},
      {"save_designation_lookup", {{"name", "Consultant"}}},
      {"save_medical_council_lookup", {{"name", "TNMC"}}},
  };
  for (const auto& [command, args] : writes) {
    EXPECT_EQ(app.invoke_error(command, args), kGuardText) << command;
  }
  EXPECT_EQ(scalar(app, "SELECT count(*) FROM patients"), 1);
  EXPECT_EQ(scalar(app, "SELECT count(*) FROM doctor_specialities"), 0);
  EXPECT_EQ(app.invoke("get_patient", {{"patientId", p["id"]}})["name"], "Asha");
  EXPECT_EQ(app.invoke("list_patients", {{"search", "asha"}}).size(), 1u);
  // Reads of the doctor lists and the pharmacy's own names keep working.
  EXPECT_EQ(app.invoke("list_doctors", Json::object()), Json::array());
  EXPECT_EQ(app.invoke("save_local_doctor_name", {{"name", "Dr. Typed"}}), nullptr);

  set_role(app, "host");
  EXPECT_EQ(patient(app, "B", "2")["mrn"], "P-000002");
  set_role(app, "unconfigured");
  EXPECT_EQ(patient(app, "C", "3")["mrn"], "P-000003");

  // A configuration that cannot be read stops registered-data writes with the database's text.
  app.pool().acquire()->execute("DELETE FROM lan_sync_config");
  EXPECT_EQ(app.invoke_error("save_patient", {{"id", nullptr}, {"name", "D"}, {"phone", "4"}}),
            "no rows returned by a query that expected to return at least one row");
}

TEST(Patients, RegistrationLeavesAnAuditRow) {
  TestApp app;
  Json p = patient(app, "Asha", "1");
  auto conn = app.pool().acquire();
  auto row = conn->fetch_one(
      "SELECT action, entity, source_module, json_extract(after_json, '$.mrn') FROM audit_events "
      "WHERE record_id = ?1",
      {p["id"].get<std::string>()});
  EXPECT_EQ(row[0].as_text(), "insert");
  EXPECT_EQ(row[1].as_text(), "patients");
  EXPECT_EQ(row[2].as_text(), "reception");
  EXPECT_EQ(row[3].as_text(), "P-000001");
}

}  // namespace
