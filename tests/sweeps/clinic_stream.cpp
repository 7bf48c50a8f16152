/*
 * Drives the program with a seeded random stream of clinic work and notes, for accepted commands,
 * counting queries to put to the database later. step draws a kind from a weighted table and runs
 * its action, which works on ids kept from earlier answers, sends through write, and on success
 * stores new ids and often a witness. An action returns false, before any write, when it has
 * nothing to work on, and step draws again. The actions share the kept lists, the generator and
 * the token counter, so an extra draw in one changes what later steps do.
 */
#include "clinic_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kalvix::sweeps {

namespace {

// Sales and sale returns name a payment mode by id, while invoice settlement takes a name such as
// Cash and supplier payments a lower-case word such as cash.
constexpr const char* kCash = "019f05ad-c2f4-7c3b-b37e-005655c479e2";
constexpr const char* kUpi = "019f05ad-c2f5-7263-9148-2296f3ce2c91";
constexpr const char* kCard = "019f05ad-c2f5-72a7-9299-8df564e98853";

// order_lab indexes this list with the fixed range 0 to 4. A sixth entry would not be drawn until
// that range grows, and with fewer than five the index could run past the end; the two imaging
// lists are indexed by their size.
const std::vector<std::string> kLabTests = {"lab_tmpl_cbc", "lab_tmpl_rft", "lab_tmpl_lft",
                                            "lab_tmpl_urine_re", "lab_tmpl_coag"};
const std::vector<std::string> kXray = {"xray_tmpl_abdomen", "xray_tmpl_ankle"};
const std::vector<std::string> kUsg = {"usg_tmpl_abdomen", "usg_tmpl_kub", "usg_tmpl_neck"};

// Rounds to two decimals, halves away from zero: 107.136 becomes 10713.6, then 10714, then 107.14.
double money(double v) { return std::round(v * 100) / 100; }

// Decodes one UTF-8 sequence; false on an invalid one.
bool valid_utf8(const std::string& s) {
  // Walks the whole string, one sequence at a time. An empty string passes; is_user_sentence
  // refuses that case itself.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: for E2 82 B9, the rupee sign, E2 shifted
    // right by four is 0xe, so three bytes. A stray continuation byte such as 82 matches no
    // pattern and gets 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    // Checked before the following bytes are read, so a sequence cut off at the end of the string
    // is refused and not read past.
    if (len == 0 || i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      // Each following byte must have the form 10xxxxxx.
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

// Tells whether an error text could be shown to a user: 1 to 4000 bytes of well-formed UTF-8, no
// control characters but newline and tab, and none of the listed fragments of C++ library
// messages. The limit counts bytes, so text in an Indian script reaches it with fewer characters.
bool is_user_sentence(const std::string& text) {
  if (text.empty() || text.size() > 4000 || !valid_utf8(text)) return false;
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\n' && c != '\t') return false;
  }
  // Matched anywhere in the text and with case, so an ordinary message that happens to contain
  // "stoi" or "Assertion" is refused as well.
  for (const char* inner :
       {"[json.exception", "basic_string", "std::", "_M_", "stoll", "stoi", "stod", "bad_alloc",
        "bad_optional", "bad_variant", "vector::", "map::at", "unknown error", "terminate called",
        "out_of_range", "invalid_argument", "Assertion"}) {
    if (text.find(inner) != std::string::npos) return false;
  }
  return true;
}

// The same seed and tag repeat the same stream only while the program gives the same answers,
// because the answers fill the lists that later draws pick from. The tag goes into the generated
// names, so two streams on one database need different tags to keep their names apart.
ClinicStream::ClinicStream(std::uint64_t seed, std::string tag)
    : rng_(seed), tag_(std::move(tag)) {}

const std::vector<ClinicStream::Kind>& ClinicStream::kind_table() {
  // Name, weight and action of each kind. The weights add up to 95, so a single draw falls on sale
  // 8 times in 95. step walks the entries in this order, so adding, moving or reweighting one
  // changes what a given seed produces. The names are what kinds() lists and step_kind looks up.
  static const std::vector<Kind> table = {
      {"register_patient", 6, &ClinicStream::register_patient},
      {"register_visit", 6, &ClinicStream::register_visit},
      {"close_visit", 4, &ClinicStream::close_visit},
      {"cancel_visit", 1, &ClinicStream::cancel_visit},
      {"admit", 2, &ClinicStream::admit},
      {"discharge", 1, &ClinicStream::discharge},
      {"bill", 6, &ClinicStream::bill},
      {"settle", 7, &ClinicStream::settle},
      {"record_payment", 2, &ClinicStream::record_payment},
      {"void_bill", 2, &ClinicStream::void_bill},
      {"billing_draft", 1, &ClinicStream::billing_draft},
      {"order_lab", 4, &ClinicStream::order_lab},
      {"lab_results", 3, &ClinicStream::lab_results},
      {"finalize_lab", 2, &ClinicStream::finalize_lab},
      {"cancel_lab", 1, &ClinicStream::cancel_lab},
      {"rebill_lab", 1, &ClinicStream::rebill_lab},
      {"order_imaging", 2, &ClinicStream::order_imaging},
      {"imaging_void_or_rebill", 1, &ClinicStream::imaging_void_or_rebill},
      {"supplier", 1, &ClinicStream::supplier},
      {"product", 2, &ClinicStream::product},
      {"receive", 4, &ClinicStream::receive},
      {"supplier_payment", 3, &ClinicStream::supplier_payment},
      {"purchase_return", 2, &ClinicStream::purchase_return},
      {"apply_credit", 2, &ClinicStream::apply_credit},
      {"credit_refund", 1, &ClinicStream::credit_refund},
      {"void_receipt", 1, &ClinicStream::void_receipt},
      {"batch_edit", 3, &ClinicStream::batch_edit},
      {"sale", 8, &ClinicStream::sale},
      {"sale_return", 3, &ClinicStream::sale_return},
      {"void_sale", 1, &ClinicStream::void_sale},
      {"pos_draft", 1, &ClinicStream::pos_draft},
      {"backup", 1, &ClinicStream::backup},
      {"legacy_import", 1, &ClinicStream::legacy_import},
      {"import_patients", 1, &ClinicStream::import_patients},
      {"doctor", 1, &ClinicStream::doctor},
      {"catalogue_product", 1, &ClinicStream::catalogue_product},
      {"stock_settings", 1, &ClinicStream::stock_settings},
      {"archive_product", 1, &ClinicStream::archive_product},
      {"dispense_link", 1, &ClinicStream::dispense_link},
      {"supplier_order", 1, &ClinicStream::supplier_order},
      {"visit_from_invoice", 1, &ClinicStream::visit_from_invoice},
      {"report_source", 1, &ClinicStream::report_source},
  };
  return table;
}

const std::vector<std::string>& ClinicStream::kinds() {
  // Built once from the table, in its order, so the list of names cannot drift from the actions.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& k : kind_table()) out.push_back(k.name);
    return out;
  }();
  return names;
}

// Performs one piece of work and returns its outcome. A refused command is still a finished step,
// with ok false and the error text; only an action that found nothing to work on leads to another
// draw.
StepOutcome ClinicStream::step(const Transport& send) {
  const auto& table = kind_table();
  int total = 0;
  // Summed on each call, so the range of the draw follows the table without a constant to keep in
  // step.
  for (const auto& k : table) total += k.weight;
  // A few tries: a kind with nothing to work on yet (no bill to pay) gives way to another.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int r = uniform(0, total - 1);
    for (const auto& k : table) {
      // Takes each weight off the draw until it falls below zero. A draw of 5 becomes -1 at the
      // first entry, of weight 6, and picks it; a draw of 6 becomes 0 there, moves on, and picks
      // the second.
      if ((r -= k.weight) >= 0) continue;
      // Fresh for each attempt, so an action that gave up leaves no trace in the outcome returned.
      StepOutcome out;
      if ((this->*k.action)(send, out)) return out;
      break;
    }
  }
  // After eight fruitless draws a patient is registered, which needs nothing to exist beforehand.
  // That keeps a new stream moving, since many of the other kinds need a patient first.
  StepOutcome out;
  register_patient(send, out);
  return out;
}

// Runs one named kind without the draw or the retries. The action's own result is not looked at:
// when it has nothing to work on, the outcome comes back with no command filled in. A caller must
// first run the kinds that prepare the ground, such as register_patient before bill.
StepOutcome ClinicStream::step_kind(const Transport& send, const std::string& kind) {
  for (const auto& k : kind_table()) {
    if (kind == k.name) {
      StepOutcome out;
      (this->*k.action)(send, out);
      return out;
    }
  }
  throw std::invalid_argument("unknown step kind " + kind);
}

std::optional<Json> ClinicStream::write(const Transport& send, StepOutcome& out,
                                        const std::string& name, const Json& args) {
  // Set before the command goes out, so the outcome names it even if the transport throws.
  out.command = name;
  const app::Answer a = send(name, args.dump());
  // Refused commands are kept too, with their arguments. If send throws, this line is not reached
  // and the arguments are not recorded.
  sent_[name].push_back(args);
  out.ok = a.ok;
  // A refusal is an ordinary result here: the error text goes into the outcome and the caller,
  // getting nothing back, leaves its lists and witnesses as they were.
  if (!a.ok) {
    out.error = a.body;
    return std::nullopt;
  }
  return Json::parse(a.body);
}

std::optional<Json> ClinicStream::read(const Transport& send, const std::string& name,
                                       const Json& args) {
  // Unlike write, leaves the step's outcome and the record of sent commands alone, so a failed
  // look-up does not count as the step's result.
  const app::Answer a = send(name, args.dump());
  if (!a.ok) return std::nullopt;
  return Json::parse(a.body);
}

void ClinicStream::witness(std::string what, std::string sql, std::vector<std::string> params,
                           std::int64_t at_least) {
  // Only stores the query, its parameters and the count expected of it; nothing is run here. The
  // count is a floor, so the query must be about something that later steps do not take away, or
  // the witness would turn false with no data lost.
  witnesses_.push_back({std::move(what), std::move(sql), std::move(params), at_least});
}

// The tag and a rising number, such as a-7 and then a-8 for the tag a. Names and reasons built on
// it do not repeat within a stream, which is what lets a witness find its row by text alone.
std::string ClinicStream::token() { return fmt::format("{}-{}", tag_, ++counter_); }

// Draws from the patients that register_patient made; the ones from import_patients are not in the
// list. Calling it with an empty list makes no draw.
std::optional<std::string> ClinicStream::any_patient() {
  if (patients_.empty()) return std::nullopt;
  return *pick(patients_);
}

void ClinicStream::refresh_invoice(const Transport& send, Invoice& inv) {
  // Brings the kept copy up to date before an amount is worked out from it. If the read fails, the
  // old figures stay and the step goes on with them.
  if (auto d = read(send, "get_invoice_detail", {{"invoiceId", inv.id}})) {
    inv.net = (*d)["invoice"]["netAmount"];
    inv.paid = (*d)["invoice"]["amountPaid"];
    inv.is_void = (*d)["invoice"]["paymentStatus"] == "void";
  }
}

void ClinicStream::refresh_purchase(const Transport& send, Purchase& p) {
  if (auto d = read(send, "get_purchase_detail", {{"purchaseId", p.id}})) {
    p.is_void = (*d)["purchase"]["isVoid"];
    p.total = (*d)["purchase"]["totalAmount"];
  }
}

// ---- reception --------------------------------------------------------------------------------

bool ClinicStream::register_patient(const Transport& send, StepOutcome& out) {
  // The phone is 98 and eight zero-padded digits, so it has ten digits even when the draw is
  // small: 42 gives 9800000042.
  const std::string name = "Patient " + token();
  auto p = write(send, out, "save_patient",
                 {{"id", nullptr},
                  {"name", name},
                  {"legalName", nullptr},
                  {"phone", fmt::format("98{:08}", uniform(0, 99999999))},
                  {"abhaId", nullptr},
                  {"age", uniform(1, 90)},
                  {"sex", chance(0.5) ? "F" : "M"},
                  {"address", "Ward " + std::to_string(uniform(1, 30))}});
  if (p) {
    patients_.push_back((*p)["id"]);
    witness("patient " + name, "SELECT COUNT(*) FROM patients WHERE id = ?1", {(*p)["id"]});
  }
  // True even after a refusal, since a command was sent and its outcome is what the step reports.
  return true;
}

bool ClinicStream::register_visit(const Transport& send, StepOutcome& out) {
  // The patient is drawn without regard to visits already open, so one patient can have several at
  // once in this stream.
  auto patient = any_patient();
  if (!patient) return false;
  auto v = write(send, out, "register_op_visit",
                 {{"patientId", *patient},
                  {"doctorName", chance(0.7) ? Json("Dr. Rao") : Json(nullptr)},
                  {"department", "General"},
                  {"serviceDescription", "Consultation"},
                  {"notes", nullptr}});
  if (v) {
    // New visits join at the back; close_visit takes the newest from there and cancel_visit the
    // oldest from the front.
    open_visits_.push_back((*v)["id"]);
    witness("visit " + (*v)["visitNumber"].get<std::string>(),
            "SELECT COUNT(*) FROM op_visits WHERE id = ?1", {(*v)["id"]});
  }
  return true;
}

bool ClinicStream::close_visit(const Transport& send, StepOutcome& out) {
  if (open_visits_.empty()) return false;
  const std::string id = open_visits_.back();
  if (auto v = write(send, out, "close_op_visit", {{"visitId", id}})) {
    // Dropped only once the program has accepted the command, so a refused visit stays to be tried
    // again.
    open_visits_.pop_back();
    // The visit as the answer gives it: a cancel whose answer a kill cut off may have been
    // committed, and a visit no longer open comes back as it is, cancelled.
    const std::string status = (*v)["status"].get<std::string>();
    // closed_visits_ supplies the visits that bill attaches to OP invoices, so one that came back
    // cancelled must stay out of it.
    if (status == "closed") closed_visits_.push_back(id);
    witness(status + " visit", "SELECT COUNT(*) FROM op_visits WHERE id = ?1 AND status = ?2",
            {id, status});
  }
  return true;
}

bool ClinicStream::cancel_visit(const Transport& send, StepOutcome& out) {
  if (open_visits_.empty()) return false;
  const std::string id = open_visits_.front();
  // Erased from the front on success only. The list holds few enough visits that shifting the rest
  // does not matter.
  if (write(send, out, "cancel_op_visit", {{"visitId", id}, {"reason", "Did not wait"}})) {
    open_visits_.erase(open_visits_.begin());
    witness("cancelled visit",
            "SELECT COUNT(*) FROM op_visits WHERE id = ?1 AND status = 'cancelled'", {id});
  }
  return true;
}

bool ClinicStream::admit(const Transport& send, StepOutcome& out) {
  // No check is made for an admission the patient already has; the program decides, and a refusal
  // becomes the outcome.
  auto patient = any_patient();
  if (!patient) return false;
  auto a = write(send, out, "admit_patient",
                 {{"patientId", *patient},
                  {"ward", "Ward " + std::to_string(uniform(1, 4))},
                  {"bedNumber", std::to_string(uniform(1, 40))},
                  {"admittingDoctor", "Dr. Menon"},
                  {"reason", "Observation"}});
  if (a) {
    admissions_.push_back((*a)["id"]);
    witness("admission", "SELECT COUNT(*) FROM ip_admissions WHERE id = ?1", {(*a)["id"]});
  }
  return true;
}

bool ClinicStream::discharge(const Transport& send, StepOutcome& out) {
  if (admissions_.empty()) return false;
  // A copy, because the erase below would leave a pointer into the list dangling.
  const std::string id = *pick(admissions_);
  const bool finalize = chance(0.5);
  // The same arguments serve both commands: half the time they are saved as a draft and half the
  // time they are made final.
  Json args = {{"admissionId", id},
               {"diagnosis", "Viral fever"},
               {"clinicalCourse", "Settled on fluids"},
               {"conditionAtDischarge", "stable"},
               {"conditionNote", nullptr},
               {"medications", "Paracetamol 650 mg"},
               {"followUpInstructions", "Review in a week"},
               {"followUpDate", nullptr},
               {"dischargingDoctor", "Dr. Menon"},
               {"dischargeType", "routine"}};
  // The command is sent first and finalize tested after it, so a draft is saved too but ends here.
  // Its admission stays in the list and may be finalized in a later step, while a finalized one
  // leaves it.
  if (write(send, out, finalize ? "finalize_discharge_summary" : "save_discharge_summary", args) &&
      finalize) {
    // The id was drawn from this list and nothing has changed the list since, so find does not
    // come back with end.
    admissions_.erase(std::find(admissions_.begin(), admissions_.end(), id));
    witness("final discharge summary",
            "SELECT COUNT(*) FROM discharge_summaries WHERE admission_id = ?1 AND status = 'final'",
            {id});
  }
  return true;
}

// ---- billing ----------------------------------------------------------------------------------

bool ClinicStream::bill(const Transport& send, StepOutcome& out) {
  auto patient = any_patient();
  if (!patient) return false;
  Json items = Json::array();
  const int n = uniform(1, 4);
  for (int i = 0; i < n; ++i) {
    // A unit price lies between 50.00 and 900.99, built from whole rupees and paise and then
    // rounded, so that no stray binary fraction is sent.
    items.push_back({{"description", i == 0 ? "Consultation" : "Procedure " + std::to_string(i)},
                     {"quantity", uniform(1, 3)},
                     {"unitPrice", money(uniform(50, 900) + uniform(0, 99) / 100.0)}});
  }
  std::string source = chance(0.8) ? "OP" : "IP";
  Json source_id = nullptr;
  // A closed visit is used for one bill at most: it is taken out before the command goes, and a
  // refusal does not put it back. An admission is only read, so several IP bills may share it.
  // With neither at hand the bill goes out without a source.
  if (source == "OP" && !closed_visits_.empty() && chance(0.6)) {
    source_id = closed_visits_.back();
    closed_visits_.pop_back();
  } else if (source == "IP" && !admissions_.empty()) {
    source_id = *pick(admissions_);
  }
  auto d =
      write(send, out, "create_invoice",
            {{"patientId", *patient},
             {"sourceType", source},
             {"sourceId", source_id},
             {"items", items},
             {"discountAmount", chance(0.3) ? Json(uniform(0, 100)) : Json(nullptr)},
             {"taxAmount", chance(0.2) ? Json(money(uniform(0, 5000) / 100.0)) : Json(nullptr)}});
  if (d) {
    // The net is the program's own figure from the answer, after discount and tax, and nothing has
    // been paid yet.
    Invoice inv{(*d)["invoice"]["id"], (*d)["invoice"]["netAmount"], 0, false, source};
    invoices_.push_back(inv);
    witness("invoice " + (*d)["invoice"]["invoiceNumber"].get<std::string>(),
            "SELECT COUNT(*) FROM invoices WHERE id = ?1", {inv.id});
  }
  return true;
}

bool ClinicStream::settle(const Transport& send, StepOutcome& out) {
  // Pointers into invoices_, valid only while nothing is added to that vector. refresh_invoice
  // changes an entry in place, so they hold to the end of the step.
  std::vector<Invoice*> open;
  for (auto& i : invoices_) {
    // Half a paisa of slack: a bill of 500.00 with 499.996 paid counts as settled in spite of the
    // rounding error.
    if (!i.is_void && i.paid + 0.005 < i.net) open.push_back(&i);
  }
  if (open.empty()) return false;
  Invoice& inv = *open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(rng_)];
  // The kept figures may be behind the database, for instance when an earlier answer was lost, so
  // the balance is taken from a fresh read.
  refresh_invoice(send, inv);
  const double balance = std::max(inv.net - inv.paid, 0.0);
  // Small balances are paid whole, because a share of one could round to nothing: 10 percent of
  // 0.04 is 0.004, which becomes 0.00.
  const bool whole = chance(0.5) || balance < 2;
  // With 300 owed and a draw of 25, the part payment is 75.00.
  const double amount = whole ? money(balance) : money(balance * uniform(10, 90) / 100.0);
  // The fresh read may show that the bill is already paid; the step then gives way to another
  // kind.
  if (amount <= 0) return false;
  const char* modes[] = {"Cash", "UPI", "Card"};
  auto d = write(send, out, "settle_invoice_payment",
                 {{"invoiceId", inv.id},
                  {"amount", amount},
                  {"paymentMode", modes[uniform(0, 2)]},
                  {"referenceNumber", chance(0.3) ? Json(token()) : Json(nullptr)},
                  {"shortfallAction", chance(0.8) ? "part_payment" : "discount"}});
  if (d) {
    // Both figures come from the answer. The net is taken as well as the paid sum because a
    // shortfall may be given as a discount instead of staying owed.
    inv.net = (*d)["invoice"]["netAmount"];
    inv.paid = (*d)["invoice"]["amountPaid"];
    std::int64_t positive = 0;
    // Only amounts above zero are counted, to match the query below, which leaves out the same
    // rows.
    for (const auto& p : (*d)["payments"]) positive += p["amount"].get<double>() > 0 ? 1 : 0;
    witness("payments of an invoice",
            "SELECT COUNT(*) FROM invoice_payments WHERE invoice_id = ?1 AND amount > 0", {inv.id},
            positive);
  }
  return true;
}

bool ClinicStream::record_payment(const Transport& send, StepOutcome& out) {
  std::vector<Invoice*> open;
  for (auto& i : invoices_) {
    // Asks for more than 1 to be owed, a wider margin than in settle, because only half of the
    // balance is paid here.
    if (!i.is_void && i.paid + 1 < i.net) open.push_back(&i);
  }
  if (open.empty()) return false;
  Invoice& inv = *open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(rng_)];
  refresh_invoice(send, inv);
  // Half of what is owed, so the bill stays open for settle: 300 leads to a payment of 150.
  const double amount = money(std::max(inv.net - inv.paid, 0.0) / 2);
  if (amount <= 0) return false;
  auto d = write(send, out, "record_invoice_payment",
                 {{"invoiceId", inv.id},
                  {"amount", amount},
                  {"paymentMode", "Cash"},
                  {"referenceNumber", nullptr}});
  if (d) {
    inv.paid = (*d)["invoice"]["amountPaid"];
    witness("payment of an invoice",
            "SELECT COUNT(*) FROM invoice_payments WHERE invoice_id = ?1 AND amount > 0", {inv.id},
            static_cast<std::int64_t>((*d)["payments"].size()));
  }
  return true;
}

bool ClinicStream::void_bill(const Transport& send, StepOutcome& out) {
  std::vector<Invoice*> live;
  for (auto& i : invoices_) {
    // Imaging bills, marked XRAY or USG, are left out; they are voided through
    // void_diagnostic_order in imaging_void_or_rebill.
    if (!i.is_void && (i.source == "OP" || i.source == "IP" || i.source == "LAB")) {
      live.push_back(&i);
    }
  }
  if (live.empty()) return false;
  Invoice& inv = *live[std::uniform_int_distribution<std::size_t>(0, live.size() - 1)(rng_)];
  if (write(send, out, "void_invoice", {{"invoiceId", inv.id}})) {
    // Marked at once, so that settle and record_payment pass it over. The witness also expects the
    // paid amount to stand at 0 after the void.
    inv.is_void = true;
    witness("void invoice",
            "SELECT COUNT(*) FROM invoices WHERE id = ?1 AND payment_status = 'void' AND "
            "amount_paid = 0",
            {inv.id});
  }
  return true;
}

bool ClinicStream::billing_draft(const Transport& send, StepOutcome& out) {
  // The draw is made only when there is a draft to delete. Without one, or six times in ten, a new
  // draft is saved instead.
  if (!drafts_.empty() && chance(0.4)) {
    const std::string id = drafts_.back();
    // The id goes only if the deletion was accepted. No witness is noted for drafts, since a later
    // step may delete them.
    if (write(send, out, "delete_billing_draft", {{"id", id}})) drafts_.pop_back();
    return true;
  }
  auto patient = any_patient();
  if (!patient) return false;
  auto d = write(
      send, out, "save_billing_draft",
      {{"id", nullptr},
       {"patientId", *patient},
       {"sourceType", "OP"},
       {"sourceId", nullptr},
       {"items", Json::array({{{"description", "Dressing"}, {"quantity", 1}, {"unitPrice", 150}}})},
       {"discountAmount", 0},
       {"taxAmount", 0}});
  if (d) drafts_.push_back((*d)["id"]);
  return true;
}

// ---- diagnostics ------------------------------------------------------------------------------

bool ClinicStream::order_lab(const Transport& send, StepOutcome& out) {
  auto patient = any_patient();
  if (!patient) return false;
  Json tests = Json::array();
  const int n = uniform(1, 3);
  // Tests are drawn independently, so one order can name the same test twice.
  for (int i = 0; i < n; ++i) tests.push_back(kLabTests[uniform(0, 4)]);
  auto d = write(send, out, "order_lab_reports",
                 {{"patientId", *patient},
                  {"templateIds", tests},
                  {"doctorName", "Dr. Rao"},
                  {"printMrn", nullptr},
                  {"orderDate", nullptr}});
  if (d) {
    LabOrder o{(*d)["report"]["id"], {}};
    // The answer describes one report, and its field ids are kept because lab_results needs them
    // to enter values without another read.
    for (const auto& f : (*d)["fields"]) o.field_ids.push_back(f["id"]);
    lab_orders_.push_back(o);
    const std::string invoice_id = (*d)["report"]["invoiceId"];
    // Starts with a net of 0 because the order's answer is not used for the amount; the refresh
    // fills it in. If that read fails, the zero net keeps the bill out of settle, which wants
    // something owed.
    Invoice inv{invoice_id, 0, 0, false, "LAB"};
    refresh_invoice(send, inv);
    invoices_.push_back(inv);
    // Its bill may later be voided and the order unlinked from it, but both stay.
    witness("lab order", "SELECT COUNT(*) FROM lab_reports WHERE id = ?1", {o.report_id});
    witness("lab bill", "SELECT COUNT(*) FROM invoices WHERE id = ?1", {invoice_id});
  }
  return true;
}

bool ClinicStream::lab_results(const Transport& send, StepOutcome& out) {
  if (lab_orders_.empty()) return false;
  // Any order may be drawn, finalized and cancelled ones included; the program's answer decides
  // whether the values are taken.
  LabOrder& o = *pick(lab_orders_);
  Json fields = Json::array();
  // Every field of the report gets a value, so the witness can ask for as many filled rows as were
  // sent. Running this again on the same order replaces the values and leaves the count.
  for (const auto& id : o.field_ids) {
    fields.push_back(
        {{"id", id}, {"value", std::to_string(uniform(1, 200))}, {"referenceRange", nullptr}});
  }
  if (write(send, out, "save_lab_report_fields", {{"reportId", o.report_id}, {"fields", fields}}) &&
      !fields.empty()) {
    witness("lab results",
            "SELECT COUNT(*) FROM lab_report_fields WHERE report_id = ?1 AND value IS NOT NULL",
            {o.report_id}, static_cast<std::int64_t>(fields.size()));
  }
  if (chance(0.3)) {
    // An outcome of its own, so that the answer to the notes does not overwrite the one for the
    // results, which is what the step reports.
    StepOutcome notes;
    write(send, notes, "save_lab_report_notes", {{"reportId", o.report_id}, {"notes", "Checked"}});
  }
  return true;
}

bool ClinicStream::finalize_lab(const Transport& send, StepOutcome& out) {
  if (lab_orders_.empty()) return false;
  // The order stays in the list afterwards, so later steps also send results, cancellations and
  // repeated finalizing to a final report.
  const std::string id = pick(lab_orders_)->report_id;
  if (write(send, out, "finalize_lab_report", {{"reportId", id}})) {
    witness("final lab report",
            "SELECT COUNT(*) FROM lab_reports WHERE id = ?1 AND status = 'final'", {id});
  }
  return true;
}

bool ClinicStream::cancel_lab(const Transport& send, StepOutcome& out) {
  if (lab_orders_.empty()) return false;
  const std::string id = pick(lab_orders_)->report_id;
  // Either one test or its whole order is cancelled, under the same report id. No witness is noted
  // and the order stays in the list.
  write(send, out, chance(0.5) ? "cancel_lab_test" : "cancel_lab_order", {{"reportId", id}});
  return true;
}

bool ClinicStream::rebill_lab(const Transport& send, StepOutcome& out) {
  if (lab_orders_.empty()) return false;
  const std::string id = pick(lab_orders_)->report_id;
  if (auto d = write(send, out, "rebill_lab_order", {{"reportId", id}})) {
    // The order gets a bill that joins the list beside the earlier one, with its figures read back
    // as in order_lab. From then on it can be settled or voided like any other LAB bill.
    Invoice inv{(*d)["report"]["invoiceId"], 0, 0, false, "LAB"};
    refresh_invoice(send, inv);
    invoices_.push_back(inv);
    witness("rebilled lab order", "SELECT COUNT(*) FROM invoices WHERE id = ?1", {inv.id});
  }
  return true;
}

bool ClinicStream::order_imaging(const Transport& send, StepOutcome& out) {
  auto patient = any_patient();
  if (!patient) return false;
  const bool xray = chance(0.5);
  const auto& catalogue = xray ? kXray : kUsg;
  // An order holds one study, picked from the X-ray or the ultrasound list to match the command
  // sent.
  Json studies = Json::array({catalogue[uniform(0, static_cast<int>(catalogue.size()) - 1)]});
  auto d = write(send, out, xray ? "order_xray_tests" : "order_usg_tests",
                 {{"patientId", *patient},
                  {"templateIds", studies},
                  {"doctorName", nullptr},
                  {"printMrn", nullptr},
                  {"orderDate", nullptr}});
  // The answer is a list of rows. It is tested for being empty before the first row is used to
  // find the bill.
  if (d && !d->empty()) {
    const std::string invoice_id = (*d)[0]["invoiceId"];
    // Kept in two places: imaging_bills_ for the commands that act on a diagnostic order,
    // invoices_ so that settle and record_payment can take money for it.
    imaging_bills_.push_back(invoice_id);
    Invoice inv{invoice_id, 0, 0, false, xray ? "XRAY" : "USG"};
    refresh_invoice(send, inv);
    invoices_.push_back(inv);
    witness("imaging bill", "SELECT COUNT(*) FROM invoices WHERE id = ?1", {invoice_id});
  }
  return true;
}

bool ClinicStream::imaging_void_or_rebill(const Transport& send, StepOutcome& out) {
  if (imaging_bills_.empty()) return false;
  const std::string id = *pick(imaging_bills_);
  const int what = uniform(0, 2);
  // One draw chooses among voiding, rebilling and cancelling, each with the same single argument.
  const char* command = what == 0   ? "void_diagnostic_order"
                        : what == 1 ? "rebill_diagnostic_order"
                                    : "cancel_diagnostic_order";
  if (auto d = write(send, out, command, {{"invoiceId", id}})) {
    // Only a void changes the kept record: the bill is marked in invoices_, found there by its id,
    // so that no payment is tried on it. The id stays in imaging_bills_, so the order may still be
    // rebilled or cancelled.
    if (what == 0) {
      for (auto& inv : invoices_) {
        if (inv.id == id) inv.is_void = true;
      }
      witness("void imaging bill",
              "SELECT COUNT(*) FROM invoices WHERE id = ?1 AND payment_status = 'void'", {id});
    }
  }
  return true;
}

// ---- procurement ------------------------------------------------------------------------------

bool ClinicStream::supplier(const Transport& send, StepOutcome& out) {
  auto s = write(send, out, "save_supplier",
                 {{"id", nullptr},
                  {"name", "Supplier " + token()},
                  {"phone", "0442345678"},
                  {"address", "Mount Road"},
                  {"organizationId", "single-org"},
                  {"userId", "single-user"}});
  if (s) {
    // From here receive can name the supplier on a receipt, which is what makes purchase returns
    // and credits possible later.
    suppliers_.push_back((*s)["id"]);
    witness("supplier", "SELECT COUNT(*) FROM suppliers WHERE id = ?1", {(*s)["id"]});
  }
  return true;
}

bool ClinicStream::product(const Transport& send, StepOutcome& out) {
  auto p = write(send, out, "quick_create_product_for_grn",
                 {{"input",
                   {{"name", "Medicine " + token()},
                    {"itemTypeId", uniform(1, 6)},
                    {"gstPercent", chance(0.5) ? 12 : 5},
                    {"unitsPerPack", chance(0.5) ? 1 : 10}}}});
  if (p) {
    // receive and sale draw from this list; a product can be sold only once a receipt has given it
    // stock.
    products_.push_back((*p)["id"]);
    witness("product", "SELECT COUNT(*) FROM products WHERE id = ?1", {(*p)["id"]});
  }
  return true;
}

bool ClinicStream::receive(const Transport& send, StepOutcome& out) {
  // Without a product there is nothing to receive, so one is made and the step reports that
  // command instead.
  if (products_.empty()) return product(send, out);
  Json lines = Json::array();
  double total = 0;
  const int n = uniform(1, 3);
  for (int i = 0; i < n; ++i) {
    const double price = money(uniform(10, 300) + uniform(0, 99) / 100.0);
    const int packs = uniform(1, 6);
    // Summed from the rounded prices and rounded once after the loop: 3 packs at 12.34 and 2 at
    // 10.10 make 57.22. The 12 percent GST of the lines is not part of it.
    total += price * packs;
    lines.push_back({{"productId", *pick(products_)},
                     {"batchNumber", "B" + token()},
                     {"expiryDate", fmt::format("2028-{:02}-28", uniform(1, 12))},
                     {"manufactureDate", nullptr},
                     {"quantity", packs},
                     {"freeQuantity", chance(0.2) ? 1 : 0},
                     {"purchasePrice", price},
                     {"mrp", money(price * 1.4)},
                     {"salePrice", chance(0.7) ? Json(money(price * 1.3)) : Json(nullptr)},
                     {"gstPercent", 12},
                     {"supplierDiscountPercentage", 0}});
  }
  // One receipt in ten goes without a supplier, as do all of them until a supplier exists. Such a
  // receipt cannot be used by purchase_return or apply_credit, which need one.
  Json supplier = suppliers_.empty() || chance(0.1) ? Json(nullptr) : Json(*pick(suppliers_));
  total = money(total);
  auto r = write(send, out, "save_purchase",
                 {{"supplierId", supplier},
                  {"invoiceNumber", "SINV-" + token()},
                  {"invoiceDate", "2026-12-01"},
                  {"receivedDate", "2026-12-02"},
                  {"notes", nullptr},
                  {"totalAmount", total},
                  {"discount", 0},
                  {"taxAmount", 0},
                  {"items", lines},
                  {"organizationId", "single-org"},
                  {"facilityId", "main-facility"},
                  {"createdBy", "single-user"}});
  if (r) {
    Purchase p;
    p.id = (*r)["purchaseId"];
    if (!supplier.is_null()) p.supplier_id = supplier.get<std::string>();
    p.total = total;
    // The answer to the receipt is not used for batch ids, so they are read back. If the read
    // fails the list stays empty and batch_edit passes this receipt over.
    if (auto d = read(send, "get_purchase_detail", {{"purchaseId", p.id}})) {
      for (const auto& item : (*d)["items"]) p.batch_ids.push_back(item["purchaseItemId"]);
    }
    purchases_.push_back(p);
    // Expects one purchase_items row for each line sent. Stock may later be sold, returned or
    // written off, but that changes quantities in the rows and not their number.
    witness("GRN " + (*r)["grnNumber"].get<std::string>(),
            "SELECT COUNT(*) FROM purchase_items WHERE purchase_id = ?1", {p.id},
            static_cast<std::int64_t>(lines.size()));
  }
  return true;
}

bool ClinicStream::supplier_payment(const Transport& send, StepOutcome& out) {
  if (purchases_.empty()) return false;
  Purchase& p = *pick(purchases_);
  auto detail = read(send, "get_purchase_payment_detail", {{"purchaseId", p.id}});
  if (!detail) return false;
  // Read just before paying, because returns, credits and earlier payments change what is owed.
  const double balance = (*detail)["balanceDue"];
  const double amount = chance(0.2) ? money(balance + 5)  // refused: more than is owed
                                    : money(balance * uniform(20, 100) / 100.0);
  const char* modes[] = {"cash", "upi", "card", "bank_transfer", "cheque", "dd"};
  if (write(send, out, "record_supplier_payment",
            {{"purchaseId", p.id},
             {"paymentModeId", modes[uniform(0, 5)]},
             {"amount", amount},
             {"referenceNumber", chance(0.5) ? Json(token()) : Json(nullptr)},
             {"paymentDate", "2026-12-10"},
             {"notes", nullptr},
             {"organizationId", "single-org"},
             {"facilityId", "main-facility"},
             {"userId", "single-user"}})) {
    // Counts accepted payments only, so the witness asks for as many rows as the program has
    // confirmed for this receipt.
    ++p.payments;
    witness("supplier payments", "SELECT COUNT(*) FROM purchase_payments WHERE purchase_id = ?1",
            {p.id}, p.payments);
  }
  return true;
}

bool ClinicStream::purchase_return(const Transport& send, StepOutcome& out) {
  std::vector<Purchase*> linked;
  for (auto& p : purchases_) {
    // The credit from a return belongs to a supplier, so receipts without one are left out; this
    // also makes the *p.supplier_id below valid.
    if (p.supplier_id && !p.is_void) linked.push_back(&p);
  }
  if (linked.empty()) return false;
  Purchase& p = *linked[std::uniform_int_distribution<std::size_t>(0, linked.size() - 1)(rng_)];
  auto d = read(send, "get_purchase_detail", {{"purchaseId", p.id}});
  if (!d) return false;
  Json items = Json::array();
  for (const auto& item : (*d)["items"]) {
    // The stock comes from the fresh read, since sales and adjustments may have emptied the batch
    // since it was received.
    const std::int64_t stock = item["currentStock"];
    if (stock < 1 || chance(0.4)) continue;
    // A batch is a line of the receipt, so the same id fills both fields. At most 5 units go back,
    // and not more than are in stock; taking the smaller number first also keeps the cast to int
    // in range.
    items.push_back({{"purchaseItemId", item["purchaseItemId"]},
                     {"batchId", item["purchaseItemId"]},
                     {"quantity", uniform(1, static_cast<int>(std::min<std::int64_t>(stock, 5)))},
                     {"unitCost", item["purchasePrice"]},
                     {"gstPercent", item["gstPercent"]}});
  }
  // Every line may have been out of stock or skipped by the draw. Nothing has been written yet, so
  // the step can give way.
  if (items.empty()) return false;
  auto r = write(send, out, "save_purchase_return",
                 {{"purchaseId", p.id},
                  {"items", items},
                  {"remarks", "Damaged strips"},
                  {"organizationId", "single-org"},
                  {"facilityId", "main-facility"},
                  {"createdBy", "single-user"}});
  if (r) {
    // Starts the credit with no applications and no refunds; apply_credit and credit_refund raise
    // those counters as the program accepts them.
    credits_.push_back({(*r)["creditId"], *p.supplier_id, 0, 0});
    witness("purchase return " + (*r)["returnNumber"].get<std::string>(),
            "SELECT COUNT(*) FROM supplier_credits WHERE id = ?1", {(*r)["creditId"]});
  }
  return true;
}

bool ClinicStream::apply_credit(const Transport& send, StepOutcome& out) {
  if (credits_.empty()) return false;
  Credit& c = *pick(credits_);
  std::vector<Purchase*> same;
  for (auto& p : purchases_) {
    // A credit can only be set against receipts of the same supplier. A receipt without a supplier
    // does not compare equal, so it drops out here.
    if (p.supplier_id == c.supplier_id && !p.is_void) same.push_back(&p);
  }
  if (same.empty()) return false;
  Purchase& p = *same[std::uniform_int_distribution<std::size_t>(0, same.size() - 1)(rng_)];
  auto credits = read(send, "list_supplier_credits", {{"supplierId", c.supplier_id}});
  auto detail = read(send, "get_purchase_payment_detail", {{"purchaseId", p.id}});
  if (!credits || !detail) return false;
  // Stays 0 if the credit is not in the supplier's list, and the step then gives way below.
  double remaining = 0;
  for (const auto& row : *credits) {
    if (row["id"] == c.id) remaining = row["remainingAmount"];
  }
  // Limited by both what the credit has left and what the receipt still owes: with 120 left, 80
  // owed and a draw of 50, the amount is 40.00.
  const double amount =
      money(std::min(remaining, (*detail)["balanceDue"].get<double>()) * uniform(30, 100) / 100.0);
  if (amount <= 0) return false;
  if (write(send, out, "apply_credit_to_purchase",
            {{"creditId", c.id},
             {"purchaseId", p.id},
             {"amount", amount},
             {"organizationId", "single-org"},
             {"facilityId", "main-facility"},
             {"settledBy", "single-user"}})) {
    // Raised only on success, so the witness expects one row for each accepted application of this
    // credit.
    ++c.applications;
    witness("credit applications",
            "SELECT COUNT(*) FROM supplier_credit_applications WHERE credit_id = ?1", {c.id},
            c.applications);
  }
  return true;
}

bool ClinicStream::credit_refund(const Transport& send, StepOutcome& out) {
  if (credits_.empty()) return false;
  Credit& c = *pick(credits_);
  auto credits = read(send, "list_supplier_credits", {{"supplierId", c.supplier_id}});
  if (!credits) return false;
  double remaining = 0;
  for (const auto& row : *credits) {
    if (row["id"] == c.id) remaining = row["remainingAmount"];
  }
  // Between 30 and 100 percent of what is left, so a credit can be used up in one go or over
  // several refunds. Applications to receipts draw on the same remainder, which is why it is read
  // first.
  const double amount = money(remaining * uniform(30, 100) / 100.0);
  if (amount <= 0) return false;
  if (write(send, out, "record_credit_cash_refund",
            {{"creditId", c.id},
             {"amount", amount},
             {"notes", "Cash from the rep"},
             {"organizationId", "single-org"},
             {"facilityId", "main-facility"},
             {"settledBy", "single-user"}})) {
    ++c.refunds;
    witness("credit refunds", "SELECT COUNT(*) FROM supplier_credit_refunds WHERE credit_id = ?1",
            {c.id}, c.refunds);
  }
  return true;
}

bool ClinicStream::void_receipt(const Transport& send, StepOutcome& out) {
  if (purchases_.empty()) return false;
  // Only the newest receipt is considered. Once that one is void the step gives way until another
  // has been received.
  Purchase& p = purchases_.back();
  if (p.is_void) return false;
  if (write(
          send, out, "void_purchase",
          {{"purchaseId", p.id}, {"confirmation", "void purchase"}, {"voidedBy", "single-user"}})) {
    // Marked so that returns, credits and batch edits leave this receipt alone from now on.
    p.is_void = true;
    witness("void GRN", "SELECT COUNT(*) FROM purchases WHERE id = ?1 AND is_void = 1", {p.id});
  }
  return true;
}

bool ClinicStream::batch_edit(const Transport& send, StepOutcome& out) {
  std::vector<Purchase*> live;
  for (auto& p : purchases_) {
    // Receipts whose batch ids could not be read back are left out along with the void ones.
    if (!p.is_void && !p.batch_ids.empty()) live.push_back(&p);
  }
  if (live.empty()) return false;
  Purchase& p = *live[std::uniform_int_distribution<std::size_t>(0, live.size() - 1)(rng_)];
  auto d = read(send, "get_purchase_detail", {{"purchaseId", p.id}});
  if (!d || (*d)["items"].empty()) return false;
  // A reference into the answer held by d, which lives to the end of the function.
  const Json& item = (*d)["items"][uniform(0, static_cast<int>((*d)["items"].size()) - 1)];
  const std::string batch = item["purchaseItemId"];
  const std::int64_t stock = item["currentStock"];
  // The token makes the reason unique, so the witnesses below can find the audit row by its text.
  const std::string reason = "Count " + token();
  // Of ten equal draws, five adjust the stock, one writes it off, three change the sale price and
  // one changes the storage location.
  const int what = uniform(0, 9);
  if (what < 5) {
    // Moves the count by -3 to +6 but not below zero: a stock of 2 with a draw of -3 becomes 0,
    // not -1.
    const std::int64_t to = std::max<std::int64_t>(0, stock + uniform(-3, 6));
    // No change means nothing to audit, and the witness would look for a row that need not exist.
    // This returns before anything is written.
    if (to == stock) return false;
    if (write(send, out, "adjust_batch_stock",
              {{"batchId", batch},
               {"productId", nullptr},
               {"oldQuantity", stock},
               {"newQuantity", to},
               {"userId", "single-user"},
               {"userName", "Owner"},
               {"reason", reason},
               {"sessionType", "standard"}})) {
      witness("stock adjustment", "SELECT COUNT(*) FROM audit_events WHERE reason = ?1", {reason});
    }
  } else if (what < 6) {
    // An empty batch has nothing to write off.
    if (stock == 0) return false;
    if (write(send, out, "expire_batch_stock",
              {{"batchId", batch}, {"userId", "single-user"}, {"reason", reason}})) {
      witness("write-off", "SELECT COUNT(*) FROM audit_events WHERE reason = ?1", {reason});
    }
  } else if (what < 9) {
    const double price = money(uniform(100, 9000) / 100.0);
    // The command is sent in any case; the comparison after it only decides on the witness, which
    // is left out when the new price equals the one read before.
    if (write(send, out, "update_batch_sale_price",
              {{"purchaseItemId", batch},
               {"batchId", batch},
               {"salePrice", price},
               {"oldSalePrice", item["salePrice"]},
               {"userId", "single-user"},
               {"reason", reason}}) &&
        item["salePrice"] != Json(price)) {
      witness("sale price", "SELECT COUNT(*) FROM audit_events WHERE reason = ?1", {reason});
    }
  } else {
    // Clears the location by sending null. No witness is noted for this change.
    write(send, out, "update_batch_storage_location",
          {{"batchId", batch},
           {"storageLocationId", nullptr},
           {"userId", "single-user"},
           {"reason", reason}});
  }
  return true;
}

// ---- pharmacy sales ---------------------------------------------------------------------------

bool ClinicStream::sale(const Transport& send, StepOutcome& out) {
  struct Stocked {
    std::string batch;
    std::int64_t stock;
    double price;  // the lookup's price before GST (never above the MRP)
    double mrp;
    double gst;
  };
  std::vector<Stocked> stocked;
  // Batches with stock, read through the point of sale's own lookup.
  for (int tries = 0; tries < 3 && stocked.empty() && !products_.empty(); ++tries) {
    const std::string product = *pick(products_);
    auto facts = read(send, "get_product_for_billing", {{"productId", product}});
    if (!facts) continue;
    const double gst = (*facts)["gstPercent"];
    if (auto batches = read(send, "get_product_batches", {{"productId", product}})) {
      for (const auto& b : *batches) {
        // Empty batches are skipped, so the quantity draws below have a range that starts at 1.
        if (b["stockQty"].get<std::int64_t>() > 0) {
          stocked.push_back({b["batchId"], b["stockQty"], b["salePrice"], b["mrp"], gst});
        }
      }
    }
  }
  if (stocked.empty()) return false;
  Json items = Json::array();
  double gross = 0, tax = 0;
  // Not more lines than batches found. Each line takes a different batch, so the quantity asked of
  // a batch stands on one line and can be held against its stock.
  const int n = uniform(1, std::min<int>(3, static_cast<int>(stocked.size())));
  for (int i = 0; i < n; ++i) {
    const Stocked& b = stocked[i];
    // Now and then more than is left, or GST on top of the MRP, to be refused.
    const std::int64_t qty = chance(0.1)
                                 ? b.stock + 1
                                 : uniform(1, static_cast<int>(std::min<std::int64_t>(b.stock, 4)));
    // Charging the MRP as the price before GST pushes the line above the MRP. The test for at_mrp
    // below compares with the looked-up price, so such a line is normally reckoned with GST on
    // top.
    const double price = chance(0.05) && b.mrp > 0 ? b.mrp : b.price;
    const double q = static_cast<double>(qty);
    // As the point of sale reckons a line: price and GST each to the paisa, and a line at its
    // MRP totalling quantity × MRP.
    const bool at_mrp =
        b.mrp > 0 && price == b.price && price * (1 + b.gst / 100) >= b.mrp - 0.0065;
    // Take a price of 53.57, GST of 12 percent and an MRP of 60: 53.57 × 1.12 is 59.9984, within
    // 0.0065 of 60, so the line counts as sold at its MRP. Four units have a base of 214.28.
    const double base = money(price * q);
    // In the same example the line is 4 × 60 = 240.00 and its tax 25.72. Adding the rounded GST of
    // 25.71 to the base would give 239.99, a paisa short of the MRP.
    const double line = at_mrp ? money(b.mrp * q) : money(base + money(price * q * b.gst / 100));
    // The bill's gross and GST are its lines' own, as the point of sale adds them.
    gross += base;
    tax += money(line - base);
    items.push_back({{"batchId", b.batch},
                     {"quantity", qty},
                     {"unitPrice", price},
                     {"gstPercent", b.gst},
                     {"taxAmount", money(line - base)},
                     {"lineTotal", line}});
  }
  // Each part is already in paise, but adding doubles can leave a tiny fraction; rounding again
  // keeps the bill's totals equal to the sum of its lines.
  gross = money(gross);
  tax = money(tax);
  const double net = money(gross + tax);
  // Four bills in five are paid in full and the rest from 0 to 90 percent, so some stay partly or
  // wholly unpaid.
  const double paid = chance(0.8) ? net : money(net * uniform(0, 90) / 100.0);
  Json payments = Json::array();
  // A bill with nothing paid is sent with an empty list, not with a payment of zero.
  if (paid > 0) {
    const char* modes[] = {kCash, kUpi, kCard};
    payments.push_back({{"paymentModeId", modes[uniform(0, 2)]},
                        {"amount", paid},
                        {"payerName", nullptr},
                        {"referenceNumber", nullptr},
                        {"depositId", nullptr},
                        {"settlementStatus", nullptr}});
  }
  // Half of the bills name a patient, if there is one yet; the others go out as sales without a
  // patient.
  auto patient = chance(0.5) ? any_patient() : std::nullopt;
  auto r = write(send, out, "save_sale",
                 {{"patientId", patient ? Json(*patient) : Json(nullptr)},
                  {"mrnOverride", nullptr},
                  {"doctorId", nullptr},
                  {"doctorName", chance(0.5) ? Json("Dr. Rao") : Json(nullptr)},
                  {"grossAmount", gross},
                  {"discountAmount", 0},
                  {"roundOffAmount", 0},
                  {"taxAmount", tax},
                  {"netAmount", net},
                  {"items", items},
                  {"payments", payments},
                  {"organizationId", nullptr},
                  {"facilityId", nullptr},
                  {"createdBy", "pharmacy"}});
  if (r) {
    sales_.push_back((*r)["saleId"]);
    // Kept apart from sales_: void_sale takes a sale out of that list but leaves its number here,
    // so dispense_link may quote a cancelled bill.
    bill_numbers_.push_back((*r)["billNumber"]);
    witness("bill " + (*r)["billNumber"].get<std::string>(),
            "SELECT COUNT(*) FROM sale_items WHERE sale_id = ?1", {(*r)["saleId"]},
            static_cast<std::int64_t>(items.size()));
  }
  return true;
}

bool ClinicStream::sale_return(const Transport& send, StepOutcome& out) {
  if (sales_.empty()) return false;
  const std::string sale_id = *pick(sales_);
  auto d = read(send, "get_sale_detail", {{"saleId", sale_id}});
  if (!d) return false;
  Json items = Json::array();
  for (const auto& item : (*d)["items"]) {
    // What the program says can still come back, so earlier returns of the same sale are taken
    // into account.
    const std::int64_t left = item["qtyRemaining"];
    if (left < 1 || chance(0.3)) continue;
    // One time in ten asks for one unit more than is left, to try a quantity the sale cannot
    // cover.
    items.push_back({{"saleItemId", item["saleItemId"]},
                     {"quantity", chance(0.1) ? left + 1 : uniform(1, static_cast<int>(left))},
                     {"unitPrice", item["unitPrice"]},
                     {"gstPercent", 12}});
  }
  // Reached with nothing when the whole sale has come back already or the draws skipped each line.
  if (items.empty()) return false;
  auto r = write(send, out, "save_sale_return",
                 {{"saleId", sale_id},
                  {"items", items},
                  {"remarks", "Customer returned"},
                  {"refundModeId", kCash},
                  {"refundReference", nullptr},
                  {"organizationId", nullptr},
                  {"facilityId", nullptr},
                  {"createdBy", "pharmacy"}});
  if (r) {
    // Expects one row for each line sent. The sale stays in the list, so what is left of it can be
    // returned in a later step.
    witness("sale return " + (*r)["returnNumber"].get<std::string>(),
            "SELECT COUNT(*) FROM sale_return_items WHERE sale_return_id = ?1", {(*r)["returnId"]},
            static_cast<std::int64_t>(items.size()));
  }
  return true;
}

bool ClinicStream::void_sale(const Transport& send, StepOutcome& out) {
  if (sales_.empty()) return false;
  // The newest sale still listed. It leaves the list only if the void is accepted; otherwise it
  // stays the newest and is tried again next time.
  const std::string id = sales_.back();
  if (write(send, out, "void_sale",
            {{"saleId", id}, {"voidedBy", "pharmacy"}, {"voidReason", "Billed twice"}})) {
    sales_.pop_back();
    witness("void bill", "SELECT COUNT(*) FROM sales WHERE id = ?1 AND bill_status = 'cancelled'",
            {id});
  }
  return true;
}

bool ClinicStream::pos_draft(const Transport& send, StepOutcome& out) {
  // One session for the whole stream, so repeated saves and clears act on the same draft.
  const std::string session = "session-" + tag_;
  if (chance(0.3)) {
    write(send, out, "clear_pos_session_draft", {{"sessionId", session}});
    return true;
  }
  // The batch and product ids are made up and match nothing in stock: this step stores a draft and
  // does not sell. Since a later step may clear it, no witness is noted.
  write(send, out, "save_pos_session_draft",
        {{"sessionId", session},
         {"patientId", nullptr},
         {"doctorId", nullptr},
         {"doctorName", "Dr. Rao"},
         {"items", Json::array({{{"batchId", "b-" + token()},
                                 {"productId", "p-" + token()},
                                 {"productName", "Cough syrup"},
                                 {"batchNumber", "CS1"},
                                 {"expiry", "2028-01-31"},
                                 {"quantity", uniform(1, 3)},
                                 {"unitPrice", 85.5},
                                 {"gstPercent", 12},
                                 {"stockQty", 20}}})},
         {"paymentModeId", kCash},
         {"paymentAmount", "100"},
         {"paymentReference", ""}});
  return true;
}

bool ClinicStream::backup(const Transport& send, StepOutcome& out) {
  if (auto b = write(send, out, "run_database_backup", {{"destinationPath", nullptr}})) {
    // The path comes from the answer, because the request names no destination and leaves the
    // choice to the program.
    backups_.push_back((*b)["path"]);
  }
  return true;
}

bool ClinicStream::legacy_import(const Transport& send, StepOutcome& out) {
  if (products_.empty()) return false;
  // The number is unique to the stream. It is also what the witness looks for, so the imported
  // invoice number has to arrive as the sale's bill number.
  const std::string number = "OLD-" + token();
  Json items = Json::array({{{"productName", "Old stock " + tag_},
                             {"batchNumber", nullptr},
                             {"expiryDate", nullptr},
                             {"quantity", uniform(1, 5)},
                             {"amount", 120.5},
                             {"gstAmount", 12.9},
                             {"hsnCode", nullptr}}});
  // The invoices sit in a list inside an "input" object; one invoice with one line is sent each
  // time.
  if (write(send, out, "import_legacy_sales_history",
            {{"input",
              {{"invoices", Json::array({{{"invoiceNumber", number},
                                          {"invoiceDate", "2025-03-04"},
                                          {"patientName", "Walk-in"},
                                          {"phone", nullptr},
                                          {"mrn", nullptr},
                                          {"doctorName", nullptr},
                                          {"paymentMethod", "Cash"},
                                          {"totalAmount", 120.5},
                                          {"items", items}}})}}}})) {
    witness("legacy bill " + number, "SELECT COUNT(*) FROM sales WHERE bill_number = ?1", {number});
  }
  return true;
}

// ---- registered data, the catalogue and the links between desks -----------------------------

bool ClinicStream::import_patients(const Transport& send, StepOutcome& out) {
  Json rows = Json::array();
  std::vector<std::string> names;
  for (int i = 0; i < uniform(1, 4); ++i) {
    names.push_back("Imported " + token());
    rows.push_back(
        {{"name", names.back()}, {"phone", fmt::format("97{:08}", uniform(0, 99999999))}});
  }
  if (auto r = write(send, out, "import_patients_csv", {{"rows", rows}})) {
    // Checked by name, as the ids in the answer are not used; the token in each name makes that
    // exact. These patients are not added to patients_, so later steps do not bill or admit them.
    for (const auto& name : names) {
      witness("imported patient " + name, "SELECT COUNT(*) FROM patients WHERE name = ?1", {name});
    }
  }
  return true;
}

bool ClinicStream::doctor(const Transport& send, StepOutcome& out) {
  // Name and registration number each take a token of their own, so neither repeats within the
  // stream.
  const std::string name = "Dr. " + token();
  if (auto d = write(send, out, "save_doctor",
                     {{"id", nullptr},
                      {"name", name},
                      {"registrationNumber", "TN-" + token()},
                      {"phone", nullptr},
                      {"degree", "MBBS"},
                      {"specialityId", nullptr},
                      {"designationId", nullptr},
                      {"medicalCouncilId", nullptr},
                      {"createdBy", "single-user"}})) {
    witness("doctor " + name, "SELECT COUNT(*) FROM doctors WHERE id = ?1", {(*d)["id"]});
  }
  return true;
}

bool ClinicStream::catalogue_product(const Transport& send, StepOutcome& out) {
  if (auto p = write(send, out, "save_product_catalog",
                     {{"id", nullptr},
                      {"name", "Catalogue item " + token()},
                      {"itemType", "Tablet"},
                      {"manufacturerName", "Cipla"},
                      {"gstPercent", 12},
                      {"unitsPerPack", 10},
                      {"hsnCode", "3004"},
                      {"minimumStock", uniform(0, 20)},
                      {"reorderQuantity", nullptr},
                      {"drugSchedule", chance(0.2) ? Json("H1") : Json(nullptr)},
                      {"isNarcotic", false},
                      {"classificationName", nullptr},
                      {"moleculeName", "Paracetamol"},
                      {"compositionStrength", "500 mg"}})) {
    // Joins the products made by product, so later receipts and sales can draw it as well.
    products_.push_back((*p)["id"]);
    witness("catalogue product", "SELECT COUNT(*) FROM products WHERE id = ?1", {(*p)["id"]});
  }
  return true;
}

bool ClinicStream::stock_settings(const Transport& send, StepOutcome& out) {
  if (products_.empty()) return false;
  // Both levels are drawn independently, so the reorder quantity can be below the minimum stock.
  // The settings may be changed again later, and no witness is noted.
  write(send, out, "update_product_stock_settings",
        {{"productId", *pick(products_)},
         {"minimumStock", uniform(0, 50)},
         {"reorderQuantity", uniform(0, 100)},
         {"userId", "single-user"},
         {"reason", "Reorder level"}});
  return true;
}

bool ClinicStream::archive_product(const Transport& send, StepOutcome& out) {
  // Only now and then, and never the last few: the stream still has to sell and receive.
  if (products_.size() < 6) return false;
  // The oldest product goes first. With at least six in the list before, five or more remain after
  // it.
  const std::string id = products_.front();
  if (write(send, out, "archive_inventory_product",
            {{"productId", id}, {"userId", "single-user"}})) {
    // Removed so that receive, sale and stock_settings do not draw an archived product. If the
    // command is refused the product stays and is tried again.
    products_.erase(products_.begin());
    witness("archived product",
            "SELECT COUNT(*) FROM products WHERE id = ?1 AND archived_at IS NOT NULL", {id});
  }
  return true;
}

bool ClinicStream::dispense_link(const Transport& send, StepOutcome& out) {
  auto patient = any_patient();
  // Needs a patient, a bill and a visit. The three are chosen separately, so the visit and the
  // bill need not belong to the patient; whether such a link stands is for the program to answer.
  if (!patient || bill_numbers_.empty() || (closed_visits_.empty() && open_visits_.empty())) {
    return false;
  }
  // Prefers a closed visit and only reads it, so the same visit can still be billed later.
  const std::string visit = !closed_visits_.empty() ? closed_visits_.back() : open_visits_.back();
  if (auto l = write(send, out, "link_pharmacy_dispense",
                     {{"patientId", *patient},
                      {"sourceType", "OP"},
                      {"sourceId", visit},
                      {"pharmacySaleReference", *pick(bill_numbers_)},
                      {"invoiceId", nullptr},
                      {"notes", "Dispensed at the counter"}})) {
    witness("dispense link", "SELECT COUNT(*) FROM pharmacy_dispense_links WHERE id = ?1",
            {(*l)["id"]});
  }
  return true;
}

bool ClinicStream::supplier_order(const Transport& send, StepOutcome& out) {
  // With an order outstanding, half of the steps finish one and the other half log a new one.
  if (!supplier_orders_.empty() && chance(0.5)) {
    const std::string id = supplier_orders_.back();
    // Taken out before the command is sent, so an order whose receipt or deletion is refused is
    // not tried again.
    supplier_orders_.pop_back();
    write(send, out, chance(0.7) ? "mark_order_as_received" : "delete_supplier_order",
          {{"orderId", id}, {"userId", "single-user"}});
    return true;
  }
  if (auto o =
          write(send, out, "log_supplier_dispatch",
                {{"input",
                  {{"orderType", "REGULAR_STOCK"},
                   {"supplierId", suppliers_.empty() ? Json(nullptr) : Json(*pick(suppliers_))},
                   {"supplierName", "Shree Distributors"},
                   {"supplierContactNumber", nullptr},
                   {"communicationMode", "PHONE_CALL"},
                   {"informedByUserId", "single-user"},
                   {"supplierContactPerson", "Ravi"},
                   {"contactedAt", nullptr},
                   {"estimatedDeliveryDate", "2026-12-20"},
                   {"isSpecialItem", false},
                   {"patientName", nullptr},
                   {"patientPhone", nullptr},
                   {"patientId", nullptr},
                   {"notes", "10 x Dolo"}}}})) {
    supplier_orders_.push_back((*o)["id"]);
  }
  return true;
}

bool ClinicStream::visit_from_invoice(const Transport& send, StepOutcome& out) {
  // An OP bill made without a visit gets its visit afterwards.
  auto patient = any_patient();
  // The bill is made here and not drawn from invoices_, so it is certain to have no visit yet.
  if (!patient) return false;
  auto d = write(
      send, out, "create_invoice",
      {{"patientId", *patient},
       {"sourceType", "OP"},
       {"sourceId", nullptr},
       {"items",
        Json::array({{{"description", "Consultation"}, {"quantity", 1}, {"unitPrice", 300}}})},
       {"discountAmount", nullptr},
       {"taxAmount", nullptr}});
  // The refused invoice is already in the outcome, and the step ends with it.
  if (!d) return true;
  const std::string invoice = (*d)["invoice"]["id"];
  // Added before the second command, so the bill can be paid or voided even if its visit is
  // refused.
  invoices_.push_back({invoice, (*d)["invoice"]["netAmount"], 0, false, "OP"});
  StepOutcome visit;
  if (auto v = write(send, visit, "create_op_visit_from_invoice", {{"invoiceId", invoice}})) {
    // Joins through the bill's source id, so it holds only if the visit exists and the bill points
    // to it.
    witness(
        "visit from a bill",
        "SELECT COUNT(*) FROM invoices i JOIN op_visits v ON v.id = i.source_id WHERE i.id = ?1",
        {invoice});
  }
  // Two commands were sent and the step reports the second. A refusal of the visit therefore
  // shows, although the bill before it went through.
  out = visit;
  return true;
}

bool ClinicStream::report_source(const Transport& send, StepOutcome& out) {
  // Sources are saved switched off and without an address: nothing is pulled from anywhere.
  const char* modules[] = {"reception", "pharmacy", "lab"};
  write(send, out, "save_report_sync_source",
        {{"moduleName", modules[uniform(0, 2)]}, {"sourceUrl", nullptr}, {"enabled", false}});
  return true;
}

}  // namespace kalvix::sweeps
