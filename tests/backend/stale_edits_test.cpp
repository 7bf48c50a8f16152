// Two windows on one installation edit the same patient, doctor, supplier or product from the
// copies they loaded: a save over a change the window has not seen is refused with nothing
// written, and a caller that sends no change stamp saves as it always has.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "procurement_fixture.h"
#include "test_app.h"

using kalvix::testing::grn_line;
using kalvix::testing::Json;
using kalvix::testing::make_product;
using kalvix::testing::make_supplier;
using kalvix::testing::receive;
using kalvix::testing::TestApp;

namespace {

std::string scalar_text(TestApp& app, const std::string& sql, const std::string& id) {
  return app.pool().acquire()->scalar(sql, {id}).as_text();
}

// The record in a list answer with that id (null when absent).
Json by_id(const Json& list, const std::string& id) {
  for (const auto& r : list) {
    if (r["id"] == id) return r;
  }
  return nullptr;
}

// One kind of record a form edits: how it is made, how a form loads it, and the edit a window
// saves (one text field set to a value, the rest sent back as loaded).
struct Kind {
  const char* name;
  const char* save;
  const char* table;
  const char* column;  // the field the windows change, as stored
  const char* refusal;
  std::function<Json(TestApp&)> create;
  std::function<Json(TestApp&, const std::string& id)> load;
  std::function<Json(const Json& loaded, const std::string& value)> edit;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"patient", "save_patient", "patients", "address",
       "This patient was changed in another window. Open it again to see the change.",
       [](TestApp& app) {
         return app.invoke(
             "save_patient",
             {{"id", nullptr}, {"name", "Rekha Iyer"}, {"phone", "9840012345"}, {"age", 27}});
       },
       [](TestApp& app, const std::string& id) {
         Json one = app.invoke("get_patient", {{"patientId", id}});
         // The list hands the same record to the page's form.
         EXPECT_EQ(by_id(app.invoke("list_patients", {{"search", nullptr}}), id), one);
         return one;
       },
       [](const Json& p, const std::string& value) {
         return Json{{"id", p["id"]},       {"name", p["name"]},     {"legalName", p["legalName"]},
                     {"phone", p["phone"]}, {"abhaId", p["abhaId"]}, {"age", p["age"]},
                     {"sex", p["sex"]},     {"address", value}};
       }},
      {"doctor", "save_doctor", "doctors", "phone",
       "This doctor was changed in another window. Open it again to see the change.",
       [](TestApp& app) {
         return app.invoke("save_doctor", {{"name", "Dr. Meera Nair"},
                                           {"registrationNumber", "TN-4471"},
                                           {"createdBy", "single-user"}});
       },
       [](TestApp& app, const std::string& id) {
         return by_id(app.invoke("list_doctors", {{"search", nullptr}}), id);
       },
       [](const Json& d, const std::string& value) {
         return Json{{"id", d["id"]},
                     {"name", d["name"]},
                     {"registrationNumber", d["registrationNumber"]},
                     {"phone", value},
                     {"degree", d["degree"]},
                     {"specialityId", d["specialityId"]},
                     {"designationId", d["designationId"]},
                     {"medicalCouncilId", d["medicalCouncilId"]}};
       }},
      {"supplier", "save_supplier", "suppliers", "address",
       "This supplier was changed in another window. Open it again to see the change.",
       [](TestApp& app) {
         return app.invoke("save_supplier", {{"id", nullptr}, {"name", "Medline Distributors"}});
       },
       [](TestApp& app, const std::string& id) {
         return by_id(app.invoke("list_suppliers_directory", {{"search", nullptr}}), id);
       },
       [](const Json& s, const std::string& value) {
         return Json{
             {"id", s["id"]}, {"name", s["name"]}, {"phone", s["phone"]}, {"address", value}};
       }},
      {"product", "save_product_catalog", "products", "manufacturer_name",
       "This product was changed in another window. Open it again to see the change.",
       [](TestApp& app) {
         return app.invoke("save_product_catalog", {{"id", nullptr},
                                                    {"name", "Dolo 650"},
                                                    {"gstPercent", 12},
                                                    {"unitsPerPack", 15},
                                                    {"minimumStock", 10},
                                                    {"isNarcotic", false}});
       },
       [](TestApp& app, const std::string& id) {
         Json row = by_id(app.invoke("list_products_catalog", {{"search", nullptr}}), id);
         row.erase("currentStock");
         return row;
       },
       [](const Json& p, const std::string& value) {
         Json args = p;
         args.erase("updatedAt");
         args["manufacturerName"] = value;
         return args;
       }},
  };
  return all;
}

Json with_stamp(Json args, const Json& stamp) {
  args["updatedAt"] = stamp;
  return args;
}

// The refusals' texts that the screens' tests read as well (ui/src/lib/changedElsewhere.test.ts):
// what the backend answers is what the screens recognise.
const Json& shared_texts() {
  static const Json texts = [] {
    // The source path as the compiler saw it, relative to the build tree the program sits in.
    std::filesystem::path source(__FILE__);
    if (source.is_relative())
      source = std::filesystem::read_symlink("/proc/self/exe").parent_path() / source;
    std::ifstream in(source.parent_path().parent_path() / "fixtures/stale_save_texts.json");
    return Json::parse(in);
  }();
  return texts;
}

TEST(StaleEdits, ASaveFromAnOlderCopyIsRefusedAndOneFromTheCurrentCopyIsSaved) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    TestApp app;
    const Json created = kind.create(app);
    const std::string id = created["id"];
    const std::string stored =
        fmt::format("SELECT {} FROM {} WHERE id = ?1", kind.column, kind.table);
    const std::string stamp_sql =
        fmt::format("SELECT COALESCE(updated_at, created_at) FROM {} WHERE id = ?1", kind.table);

    // A new row has no updated_at: its stamp is when it was made.
    const Json loaded = kind.load(app, id);
    ASSERT_TRUE(loaded["updatedAt"].is_string());
    EXPECT_EQ(loaded["updatedAt"], created["updatedAt"]);
    EXPECT_EQ(
        loaded["updatedAt"],
        scalar_text(app, fmt::format("SELECT created_at FROM {} WHERE id = ?1", kind.table), id));

    // The first window saves from the current copy: saved, with a later stamp that the lists
    // then carry.
    const Json first =
        app.invoke(kind.save, with_stamp(kind.edit(loaded, "Window One"), loaded["updatedAt"]));
    EXPECT_GT(first["updatedAt"].get<std::string>(), loaded["updatedAt"].get<std::string>());
    EXPECT_EQ(kind.load(app, id)["updatedAt"], first["updatedAt"]);

    // The second window saves from the copy it loaded before: refused, nothing written.
    EXPECT_EQ(app.invoke_error(kind.save,
                               with_stamp(kind.edit(loaded, "Window Two"), loaded["updatedAt"])),
              kind.refusal);
    EXPECT_EQ(scalar_text(app, stored, id), "Window One");
    EXPECT_EQ(scalar_text(app, stamp_sql, id), first["updatedAt"]);

    // The first window saves again with the stamp its save answered: not refused by its own
    // change.
    const Json again =
        app.invoke(kind.save, with_stamp(kind.edit(first, "Window One again"), first["updatedAt"]));
    EXPECT_GT(again["updatedAt"].get<std::string>(), first["updatedAt"].get<std::string>());

    // Opened again, the second window saves.
    const Json reopened = kind.load(app, id);
    app.invoke(kind.save, with_stamp(kind.edit(reopened, "Window Two"), reopened["updatedAt"]));
    EXPECT_EQ(scalar_text(app, stored, id), "Window Two");

    // A caller that sends no stamp (or null) saves over whatever is stored, as it always has.
    app.invoke(kind.save, kind.edit(loaded, "No stamp"));
    EXPECT_EQ(scalar_text(app, stored, id), "No stamp");
    app.invoke(kind.save, with_stamp(kind.edit(loaded, "Null stamp"), nullptr));
    EXPECT_EQ(scalar_text(app, stored, id), "Null stamp");
  }
}

TEST(StaleEdits, EverySaveMovesTheStampEvenWithinOneMillisecond) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    TestApp app;
    const std::string id = kind.create(app)["id"];
    // A stamp the computer's clock has not reached: what a second save within the same
    // millisecond (or after the clock was set back) meets. The change clock handed it out, so it
    // is the last the clock recorded.
    app.pool().acquire()->execute(
        "INSERT OR REPLACE INTO counters (counter_key, next_value) "
        "VALUES ('change_clock', CAST(round((julianday('2999-12-31T23:59:59.999Z') - 2440587.5) "
        "* 86400000) AS INTEGER))");
    app.pool().acquire()->execute(
        fmt::format("UPDATE {} SET updated_at = '2999-12-31T23:59:59.999Z' WHERE id = ?1",
                    kind.table),
        {id});
    Json copy = kind.load(app, id);
    ASSERT_EQ(copy["updatedAt"], "2999-12-31T23:59:59.999Z");
    const Json stale = copy;
    for (const char* expected : {"3000-01-01T00:00:00.000Z", "3000-01-01T00:00:00.001Z"}) {
      copy = app.invoke(kind.save, with_stamp(kind.edit(copy, expected), copy["updatedAt"]));
      EXPECT_EQ(copy["updatedAt"], expected);
    }
    EXPECT_EQ(
        app.invoke_error(kind.save, with_stamp(kind.edit(stale, "Stale"), stale["updatedAt"])),
        kind.refusal);

    // Saves one after another as fast as they come: each is from the copy the last one answered,
    // and none is refused.
    app.pool().acquire()->execute(
        fmt::format("UPDATE {} SET updated_at = NULL WHERE id = ?1", kind.table), {id});
    copy = kind.load(app, id);
    for (int i = 0; i < 30; ++i) {
      const Json next = app.invoke(
          kind.save, with_stamp(kind.edit(copy, "Save " + std::to_string(i)), copy["updatedAt"]));
      ASSERT_GT(next["updatedAt"].get<std::string>(), copy["updatedAt"].get<std::string>());
      copy = next;
    }
  }
}

TEST(StaleEdits, AnUnknownIdIsAnsweredAsWithoutAStamp) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    TestApp app;
    Json loaded = kind.load(app, kind.create(app)["id"]);
    loaded["id"] = "no-such-id";
    const Json args = kind.edit(loaded, "Ghost");
    EXPECT_EQ(app.invoke_error(kind.save, with_stamp(args, loaded["updatedAt"])),
              app.invoke_error(kind.save, args));
  }
}

TEST(StaleEdits, OfWindowsSavingFromOneCopyAtOnceExactlyOneIsSaved) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    TestApp app;
    const Json loaded = kind.load(app, kind.create(app)["id"]);
    constexpr int kWindows = 6;
    std::vector<std::string> refusals(kWindows);
    std::vector<std::thread> windows;
    std::atomic<int> saved{0};
    for (int n = 0; n < kWindows; ++n) {
      windows.emplace_back([&, n] {
        const Json args =
            with_stamp(kind.edit(loaded, "Window " + std::to_string(n)), loaded["updatedAt"]);
        auto a = app.answer(kind.save, args.dump());
        if (a.ok) {
          ++saved;
        } else {
          refusals[n] = a.body;
        }
      });
    }
    for (auto& w : windows) w.join();
    EXPECT_EQ(saved.load(), 1);
    for (const auto& r : refusals) {
      if (!r.empty()) {
        EXPECT_EQ(r, kind.refusal);
      }
    }
  }
}

TEST(StaleEdits, TheRefusalOverAnotherWindowsChangeIsTheTextTheScreensKnow) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    TestApp app;
    const Json loaded = kind.load(app, kind.create(app)["id"]);
    app.invoke(kind.save, with_stamp(kind.edit(loaded, "Window One"), loaded["updatedAt"]));
    EXPECT_EQ(app.invoke_error(kind.save,
                               with_stamp(kind.edit(loaded, "Window Two"), loaded["updatedAt"])),
              shared_texts()["changedElsewhere"][kind.name]);
  }
}

// A stamp that is no time at all was never handed out, so nothing says another window changed
// the record: the save is refused with a sentence of its own, and nothing is written.
TEST(StaleEdits, AStampThatIsNoTimeIsRefusedWithItsOwnSentence) {
  for (const Kind& kind : kinds()) {
    TestApp app;
    const std::string id = kind.create(app)["id"];
    const Json loaded = kind.load(app, id);
    const std::string stored =
        fmt::format("SELECT COALESCE({}, '') FROM {} WHERE id = ?1", kind.column, kind.table);
    const std::string stamp_sql =
        fmt::format("SELECT COALESCE(updated_at, created_at) FROM {} WHERE id = ?1", kind.table);
    const std::string before = scalar_text(app, stored, id);
    for (const Json& stamp : shared_texts()["malformedStamps"]) {
      SCOPED_TRACE(fmt::format("{} {}", kind.name, stamp.dump()));
      EXPECT_EQ(app.invoke_error(kind.save, with_stamp(kind.edit(loaded, "Typed"), stamp)),
                shared_texts()["stampNotUnderstood"][kind.name]);
      EXPECT_EQ(scalar_text(app, stored, id), before);
      EXPECT_EQ(scalar_text(app, stamp_sql, id), loaded["updatedAt"]);
    }
    // The stamp as it was handed out still saves.
    app.invoke(kind.save, with_stamp(kind.edit(loaded, "Typed"), loaded["updatedAt"]));
    EXPECT_EQ(scalar_text(app, stored, id), "Typed");
  }
}

// Other writes to a product (a GRN's prices, the stock settings, archiving) move its stamp as a
// form's save does, so the form's older copy cannot undo them; they take no stamp themselves.
TEST(StaleEdits, AProductFormCannotUndoAGrnOrAStockSettingMadeSinceItLoaded) {
  TestApp app;
  const std::string id = make_product(app, "Azithral 500");
  const auto load = [&] {
    return by_id(app.invoke("list_products_catalog", {{"search", nullptr}}), id);
  };
  const auto save_from = [&](const Json& copy) {
    Json args = copy;
    args.erase("currentStock");
    return app.answer("save_product_catalog", args.dump());
  };
  const std::string refusal =
      "This product was changed in another window. Open it again to see the change.";

  Json copy = load();
  receive(app, make_supplier(app, "Medline"), {grn_line(id, "AZ1", 1, 100)}, 100);
  EXPECT_EQ(save_from(copy).body, refusal);

  copy = load();
  app.invoke("update_product_stock_settings",
             {{"productId", id}, {"minimumStock", 25}, {"reorderQuantity", 50}});
  EXPECT_EQ(save_from(copy).body, refusal);
  EXPECT_EQ(load()["minimumStock"], 25);

  copy = load();
  EXPECT_TRUE(save_from(copy).ok);
}

}  // namespace
