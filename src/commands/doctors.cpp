/*
 * Reads and tidies the arguments of the doctor commands, passes them to the store over a pooled
 * connection and answers with JSON. Saving a doctor or a lookup entry first asks whether
 * registered data may be written, then writes inside a transaction. The speciality, designation
 * and medical-council lists share one pair of handler factories, told apart by a
 * store::DoctorLookup value, and a doctor refers to their entries by id. Free-typed doctor names
 * are kept apart from the directory and take a shorter path, with neither the writable check nor a
 * transaction opened here.
 */
#include "commands/doctors.h"

#include "app/command.h"
#include "commands/registered_data.h"
#include "records/doctor.h"
#include "store/change_stamps.h"
#include "store/doctors.h"
#include "support/ids.h"

namespace kalvix::commands {

using app::CommandContext;
using app::CommandError;
using app::Json;
using app::trimmed;
using app::trimmed_or_null;
using app::within_limit;
using support::TextKind;

namespace {

// Blank means none; any other id goes to the database as sent, where the foreign key judges it.
std::optional<std::string> lookup_id(const std::optional<std::string>& id) {
  if (!id || trimmed(*id).empty()) return std::nullopt;
  return id;
}

Json save_doctor(CommandContext& ctx) {
  auto id = ctx.opt_str("id");
  std::string name = ctx.str("name");
  std::string registration_number = ctx.str("registrationNumber");
  auto phone = ctx.opt_str("phone");
  auto degree = ctx.opt_str("degree");
  auto speciality_id = ctx.opt_str("specialityId");
  auto designation_id = ctx.opt_str("designationId");
  auto medical_council_id = ctx.opt_str("medicalCouncilId");
  // Accepted for the screens' sake and not used: one organisation per installation.
  accept_identity_args(ctx);
  ctx.opt_str("createdBy");
  // The change stamp the form loaded the doctor with; none saves as it always has.
  auto loaded_stamp = ctx.opt_str("updatedAt");

  auto conn = ctx.pool().acquire();
  // Nothing is returned to test, so a refusal can only arrive as an exception. Standing before the
  // field checks, it is reported ahead of a missing name.
  ensure_registered_data_writable(*conn);

  store::DoctorFields f;
  // Trimmed before the empty test, so a name of spaces alone counts as missing, and before the
  // length limit, so surrounding spaces do not use it up.
  f.name = trimmed(name);
  f.registration_number = trimmed(registration_number);
  if (f.name.empty() || f.registration_number.empty()) {
    throw CommandError("Doctor name and registration number are required.");
  }
  f.name = within_limit(std::move(f.name), TextKind::name, "Doctor name");
  f.registration_number =
      within_limit(std::move(f.registration_number), TextKind::name, "Registration number");
  f.phone = within_limit(trimmed_or_null(phone), TextKind::name, "Phone number");
  f.degree = within_limit(trimmed_or_null(degree), TextKind::name, "Degree");
  f.speciality_id = lookup_id(speciality_id);
  f.designation_id = lookup_id(designation_id);
  f.medical_council_id = lookup_id(medical_council_id);

  // The presence of an id decides between edit and insert, here and again below; a new doctor gets
  // its id before the transaction opens.
  const std::string doctor_id = id ? *id : support::new_id();
  // The answer is read in the write's transaction: the record this save left, with its stamp.
  // Moving the stamp on an edit is also what sends the doctor to the LAN clients again.
  db::Transaction tx(*conn);
  if (!id) {
    store::insert_doctor(*conn, doctor_id, f);
  } else {
    // The update runs first, as the inner argument, and its outcome is then judged against the
    // loaded stamp. A refusal leaves by exception before the commit, so the edit is not kept.
    store::refuse_if_changed_since(
        store::update_doctor(*conn, doctor_id, f, support::now_iso(), loaded_stamp),
        store::Stamped::kDoctors, loaded_stamp);
  }
  Json saved = records::to_json(store::get_doctor(*conn, doctor_id));
  tx.commit();
  return saved;
}

Json list_doctors(CommandContext& ctx) {
  accept_identity_args(ctx);
  const std::optional<std::string> pattern = app::like_pattern(ctx.opt_str("search"));
  auto conn = ctx.pool().acquire();
  Json out = Json::array();
  for (const auto& d : store::list_doctors(*conn, pattern)) {
    out.push_back(records::to_list_item_json(d));
  }
  return out;
}

Json search_doctors_for_billing(CommandContext& ctx) {
  accept_identity_args(ctx);
  std::string search = trimmed(ctx.str("search"));
  Json out = Json::array();
  // Too short a search answers with an empty list before a connection is taken. The size is in
  // bytes: "a" stops here, while "é", two bytes in UTF-8, goes on.
  if (search.size() < 2) return out;
  auto conn = ctx.pool().acquire();
  // "rao" is sent as "%rao%", and at most 20 hits are asked for. A "%" or "_" typed by the user is
  // passed on unescaped.
  for (const auto& hit : store::search_doctors(*conn, "%" + search + "%", 20)) {
    Json h = Json::object();
    h["id"] = hit.id;
    h["name"] = hit.name;
    h["registrationNumber"] = hit.registration_number;
    h["phone"] = records::nullable(hit.phone);
    h["degree"] = records::nullable(hit.degree);
    h["specialityName"] = records::nullable(hit.speciality_name);
    out.push_back(std::move(h));
  }
  return out;
}

// Builds the handler that lists one lookup table. The list is captured by value because the
// handler runs long after this call has returned.
app::Handler list_lookup(store::DoctorLookup list) {
  return [list](CommandContext& ctx) {
    ctx.opt_str("organizationId");
    auto conn = ctx.pool().acquire();
    Json out = Json::array();
    for (const auto& item : store::list_lookup(*conn, list)) out.push_back(records::to_json(item));
    return out;
  };
}

// Builds the handler that saves into one lookup table. The label is captured as a bare pointer, so
// it must outlive the handler; the string literals given at registration last as long as the
// program.
app::Handler save_lookup(store::DoctorLookup list, const char* what) {
  return [list, what](CommandContext& ctx) {
    ctx.opt_str("organizationId");
    std::string raw = ctx.str("name");
    ctx.opt_str("createdBy");
    auto conn = ctx.pool().acquire();
    ensure_registered_data_writable(*conn);
    std::string name = trimmed(raw);
    if (name.empty()) throw CommandError("Name is required.");
    name = within_limit(std::move(name), TextKind::name, what);
    // Find-or-create under the write lock, so two saves of one new name give one entry.
    db::Transaction tx(*conn);
    // A name already held answers with the stored entry and its existing id, so saving it again is
    // no error and adds no row.
    if (auto existing = store::find_lookup_by_name(*conn, list, name)) {
      tx.commit();
      return records::to_json(*existing);
    }
    records::DoctorLookupItem item{support::new_id(), name};
    store::insert_lookup(*conn, list, item.id, item.name);
    tx.commit();
    return records::to_json(item);
  };
}

// Suggestions offered at the point of sale stop here, however many names pile up.
constexpr std::int64_t kLocalDoctorNameLimit = 200;

Json list_local_doctor_names(CommandContext& ctx) {
  auto conn = ctx.pool().acquire();
  Json out = Json::array();
  for (const auto& name : store::list_local_doctor_names(*conn, kLocalDoctorNameLimit)) {
    out.push_back(name);
  }
  return out;
}

Json save_local_doctor_name(CommandContext& ctx) {
  std::string name = within_limit(trimmed(ctx.str("name")), TextKind::name, "Doctor name");
  // A blank name is quietly ignored rather than refused, unlike in the lookup saves, and no
  // connection is taken for it.
  if (name.empty()) return nullptr;
  auto conn = ctx.pool().acquire();
  store::touch_local_doctor_name(*conn, name, support::now_iso());
  return nullptr;
}

}  // namespace

// The plain handlers are registered as they are, while list_lookup and save_lookup are called here
// to make one handler per table. Both commands of a table must be given the same DoctorLookup
// value, or an entry saved through one would not appear in the other's list.
void register_doctor_commands(app::Registry& registry) {
  using store::DoctorLookup;
  registry.add_pooled("save_doctor", save_doctor);
  registry.add_pooled("list_doctors", list_doctors);
  registry.add_pooled("search_doctors_for_billing", search_doctors_for_billing);
  registry.add_pooled("list_specialities", list_lookup(DoctorLookup::kSpeciality));
  registry.add_pooled("save_speciality_lookup",
                      save_lookup(DoctorLookup::kSpeciality, "Speciality"));
  registry.add_pooled("list_designations", list_lookup(DoctorLookup::kDesignation));
  registry.add_pooled("save_designation_lookup",
                      save_lookup(DoctorLookup::kDesignation, "Designation"));
  registry.add_pooled("list_medical_councils", list_lookup(DoctorLookup::kMedicalCouncil));
  registry.add_pooled("save_medical_council_lookup",
                      save_lookup(DoctorLookup::kMedicalCouncil, "Medical council"));
  registry.add_pooled("list_local_doctor_names", list_local_doctor_names);
  registry.add_pooled("save_local_doctor_name", save_local_doctor_name);
}

}  // namespace kalvix::commands
