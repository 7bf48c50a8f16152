// Doctors, their lookup lists, the billing counter's short search and the pharmacy's remembered
// doctor names.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TestApp;

namespace {

// Takes its own copy of the args, so filling in the id leaves the caller's object alone. A null id
// makes a new doctor, while an id already present is kept and edits that doctor.
Json save_doctor(TestApp& app, Json args) {
  if (!args.contains("id")) args["id"] = nullptr;
  return app.invoke("save_doctor", args);
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<std::string> names_of(const Json& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d["name"]);
  return out;
}

TEST(Doctors, LookupsFindOrCreateByNameIgnoringCase) {
  TestApp app;
  Json cardio = app.invoke(
      "save_speciality_lookup",
      {{"organizationId", "single-org"}, {"name", "  Cardiology "}, {"createdBy", "single-user"}});
  EXPECT_EQ(cardio, (Json{{"id", cardio["id"]}, {"name", "Cardiology"}}));
  // The whole answer is compared: a match returns the existing id and the first spelling,
  // "Cardiology", not the one just sent.
  EXPECT_EQ(app.invoke("save_speciality_lookup", {{"name", "CARDIOLOGY"}}), cardio);
  app.invoke("save_speciality_lookup", {{"name", "anaesthesia"}});
  app.invoke("save_speciality_lookup", {{"name", "Bariatrics"}});
  // Letters outside A to Z are not folded: another entry.
  app.invoke("save_speciality_lookup", {{"name", "ÉNT"}});
  app.invoke("save_speciality_lookup", {{"name", "éNT"}});
  // Sorting ignores the case of plain letters: by bytes, "Bariatrics" would come before
  // "anaesthesia". Five names also show that "CARDIOLOGY" added no row.
  EXPECT_EQ(names_of(app.invoke("list_specialities", {{"organizationId", nullptr}})),
            (std::vector<std::string>{"anaesthesia", "Bariatrics", "Cardiology", "ÉNT", "éNT"}));
  EXPECT_EQ(app.invoke_error("save_designation_lookup", {{"name", "   "}}), "Name is required.");
  app.invoke("save_designation_lookup", {{"name", "Consultant"}});
  app.invoke("save_medical_council_lookup", {{"name", "Tamil Nadu Medical Council"}});
  EXPECT_EQ(names_of(app.invoke("list_designations", Json::object())),
            std::vector<std::string>{"Consultant"});
  EXPECT_EQ(names_of(app.invoke("list_medical_councils", Json::object())),
            std::vector<std::string>{"Tamil Nadu Medical Council"});
  // The lists are separate tables.
  EXPECT_EQ(app.invoke("list_designations", Json::object()).size(), 1u);
}

TEST(Doctors, SaveEditAndList) {
  TestApp app;
  std::string cardio = app.invoke("save_speciality_lookup", {{"name", "Cardiology"}})["id"];
  std::string council =
      app.invoke("save_medical_council_lookup", {{"name", "Tamil Nadu Medical Council"}})["id"];
  // Texts are trimmed and blank ones become null. The blank designation id does too, where a
  // stored blank would point at no designation.
  Json rao = save_doctor(app, {{"name", "  Meera Rao "},
                               {"registrationNumber", " 4521 "},
                               {"phone", " 98480 11111 "},
                               {"degree", "  "},
                               {"specialityId", cardio},
                               {"designationId", "  "},
                               {"medicalCouncilId", council},
                               {"organizationId", "single-org"},
                               {"facilityId", "main-facility"},
                               {"createdBy", "single-user"}});
  // The answer carries the lookup names next to their ids, so a caller need not fetch the lists to
  // show them.
  EXPECT_EQ(rao, (Json{{"id", rao["id"]},
                       {"name", "Meera Rao"},
                       {"registrationNumber", "4521"},
                       {"phone", "98480 11111"},
                       {"degree", nullptr},
                       {"specialityId", cardio},
                       {"specialityName", "Cardiology"},
                       {"designationId", nullptr},
                       {"designationName", nullptr},
                       {"medicalCouncilId", council},
                       {"medicalCouncilName", "Tamil Nadu Medical Council"},
                       {"updatedAt", rao["updatedAt"]}}));
  auto conn = app.pool().acquire();
  // The column stays null until the first edit, and the answer falls back to created_at. These
  // queries have no WHERE, so they must run while the table holds a single doctor.
  EXPECT_TRUE(conn->scalar("SELECT updated_at FROM doctors").is_null());
  // A doctor never edited is stamped with the moment it was made.
  EXPECT_EQ(rao["updatedAt"], conn->scalar("SELECT created_at FROM doctors").as_text());

  save_doctor(app, {{"name", "arun Bose"}, {"registrationNumber", "77"}});
  // Shares registration number 4521 with Meera Rao: the number need not be unique.
  save_doctor(app, {{"name", "Bina Shah"}, {"registrationNumber", "4521"}, {"phone", "70000"}});

  Json list = app.invoke(
      "list_doctors", {{"organizationId", nullptr}, {"facilityId", nullptr}, {"search", nullptr}});
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"arun Bose", "Bina Shah", "Meera Rao"}));
  Json item = list[2];
  EXPECT_EQ(item["totalBills"], 0);
  // With no bills the total must still be a floating-point zero, not an integer like the bill
  // count.
  EXPECT_TRUE(item["totalSales"].is_number_float());
  EXPECT_EQ(item["lastBillDate"], nullptr);
  EXPECT_EQ(item["lastBillNumber"], nullptr);
  std::vector<std::string> keys;
  for (auto it = item.begin(); it != item.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "registrationNumber", "phone", "degree",
                                            "specialityId", "specialityName", "designationId",
                                            "designationName", "medicalCouncilId",
                                            "medicalCouncilName", "updatedAt", "totalBills",
                                            "totalSales", "lastBillDate", "lastBillNumber"}));

  // The search text is trimmed and its case ignored. "TAMIL" is found through the council name,
  // "4521" through the number of two doctors, and "7000" inside the phone 70000. Speciality is not
  // searched, so "Cardiology" finds nobody although Meera Rao has it.
  const std::vector<std::pair<std::string, std::vector<std::string>>> searches = {
      {"  meera ", {"Meera Rao"}}, {"TAMIL", {"Meera Rao"}}, {"4521", {"Bina Shah", "Meera Rao"}},
      {"7000", {"Bina Shah"}},     {"Cardiology", {}},
  };
  for (const auto& [search, expected] : searches) {
    EXPECT_EQ(names_of(app.invoke("list_doctors", {{"search", search}})), expected) << search;
  }

  // An edit keeps created_at, stamps updated_at and clears what was sent blank.
  std::string created =
      conn->scalar("SELECT created_at FROM doctors WHERE id = ?1", {rao["id"].get<std::string>()})
          .as_text();
  // An edit replaces the whole record: the phone and council are left out here and are cleared
  // just like the speciality sent as null.
  Json edited = save_doctor(app, {{"id", rao["id"]},
                                  {"name", "Meera Rao"},
                                  {"registrationNumber", "4521"},
                                  {"specialityId", nullptr},
                                  {"degree", "MD"}});
  EXPECT_EQ(edited["specialityId"], nullptr);
  EXPECT_EQ(edited["degree"], "MD");
  EXPECT_EQ(edited["medicalCouncilId"], nullptr);
  auto row = conn->fetch_one("SELECT created_at, updated_at FROM doctors WHERE id = ?1",
                             {rao["id"].get<std::string>()});
  EXPECT_EQ(row[0].as_text(), created);
  EXPECT_FALSE(row[1].is_null());

  // A blank number gets the command's own message, but a missing key is refused earlier, as
  // invalid args. An id with a leading space is not trimmed and matches no speciality, and an
  // unknown doctor id is an error, not a new doctor.
  const std::vector<std::pair<Json, std::string>> refusals = {
      {{{"name", "A"}, {"registrationNumber", "   "}},
       "Doctor name and registration number are required."},
      {{{"name", " "}, {"registrationNumber", "1"}},
       "Doctor name and registration number are required."},
      {{{"name", "A"}, {"registrationNumber", "1"}, {"specialityId", " " + cardio}},
       "FOREIGN KEY constraint failed"},
      {{{"id", "no-such"}, {"name", "A"}, {"registrationNumber", "1"}},
       "no rows returned by a query that expected to return at least one row"},
      {{{"name", "A"}},
       "invalid args `registrationNumber` for command `save_doctor`: command save_doctor missing "
       "required key registrationNumber"},
  };
  for (const auto& [args, error] : refusals) {
    Json a = args;
    // These calls do not go through save_doctor above, so the null id is filled in here; the row
    // with "no-such" keeps its own.
    if (!a.contains("id")) a["id"] = nullptr;
    EXPECT_EQ(app.invoke_error("save_doctor", a), error) << args.dump();
  }
  // Still the three doctors saved above, so no refused call added a row.
  EXPECT_EQ(conn->scalar("SELECT count(*) FROM doctors").as_int(), 3);
  // Inserts and edits of the name, number or phone are in the trail (the edit cleared the phone).
  EXPECT_EQ(conn->scalar("SELECT group_concat(action, ',') FROM (SELECT action FROM audit_events "
                         "WHERE entity = 'doctors' ORDER BY seq)")
                .as_text(),
            "insert,insert,insert,update");
}

TEST(Doctors, ShortSearchForBilling) {
  TestApp app;
  for (int i = 0; i < 25; ++i) {
    // The two-digit padding makes the order by name the same as the order by number, so "Dr Sample
    // 00" is first.
    save_doctor(app, {{"name", fmt::format("Dr Sample {:02}", i)}, {"registrationNumber", "1"}});
  }
  // The text is trimmed to a single letter, which is too short to search: every name here contains
  // an "s", yet the list is empty. Two letters are enough.
  EXPECT_EQ(app.invoke("search_doctors_for_billing", {{"search", " s "}}), Json::array());
  Json hits = app.invoke("search_doctors_for_billing", {{"search", "sa"}});
  // All 25 doctors match, but the answer stops at 20. ASSERT ends the test on a wrong size, before
  // hits[0] is read.
  ASSERT_EQ(hits.size(), 20u);
  EXPECT_EQ(hits[0], (Json{{"id", hits[0]["id"]},
                           {"name", "Dr Sample 00"},
                           {"registrationNumber", "1"},
                           {"phone", nullptr},
                           {"degree", nullptr},
                           {"specialityName", nullptr}}));
}

TEST(Doctors, LocalNamesAreRememberedMostRecentFirst) {
  TestApp app;
  EXPECT_EQ(app.invoke("save_local_doctor_name", {{"name", "  Dr. Pillai "}}), nullptr);
  app.invoke("save_local_doctor_name", {{"name", "Dr. Menon"}});
  // Matches the stored name ignoring case: no second entry is made and the first spelling stays,
  // but the name moves ahead of "Dr. Menon".
  app.invoke("save_local_doctor_name", {{"name", "DR. PILLAI"}});
  // A blank name is passed over quietly, without the error that a blank lookup name gets.
  EXPECT_EQ(app.invoke("save_local_doctor_name", {{"name", "   "}}), nullptr);
  EXPECT_EQ(app.invoke("list_local_doctor_names", Json::object()),
            Json::array({"Dr. Pillai", "Dr. Menon"}));
  {
    // Written straight to the table so that the times are set by hand. The block gives up the
    // transaction and the connection before the next command runs.
    auto conn = app.pool().acquire();
    kalvix::db::Transaction tx(*conn);
    // One more row than the list returns. Row i is stamped i minutes after the start of 2030, so a
    // higher number means more recently used.
    for (int i = 0; i < 201; ++i) {
      conn->execute(
          "INSERT INTO pharmacy_local_doctor_names (name, last_used_at) VALUES (?1, "
          "strftime('%Y-%m-%dT%H:%M:%fZ', '2030-01-01', '+' || ?2 || ' minutes'))",
          {fmt::format("Name {:03}", i), i});
    }
    tx.commit();
  }
  Json names = app.invoke("list_local_doctor_names", Json::object());
  ASSERT_EQ(names.size(), 200u);
  // Minute 200 is the latest and comes first; 200 entries reach down to minute 1, so "Name 000" is
  // the one of these rows left out.
  EXPECT_EQ(names[0], "Name 200");
  EXPECT_EQ(names[199], "Name 001");
}

}  // namespace
