// A realistic stream of a clinic's writes, one step at a time: patients registered, visits and
// admissions, bills with part payments, settlements and voids, lab and imaging orders with their
// results, pharmacy sales, returns and voids, goods receipts with supplier payments, returns and
// credits, batch edits, drafts and backups. Each step reads what it needs through the commands,
// sends one write, learns the ids from the answer and, when the write was answered "ok", keeps a
// witness: a fact about the database that must hold from then on, whatever happens later
// (a crash included).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/registry.h"

namespace kalvix::sweeps {

using Json = app::Json;

// Sends one command and gives its answer; throws when the program cannot be reached at all.
using Transport = std::function<app::Answer(const std::string& name, const std::string& args)>;

// A fact that an acknowledged write made true for good: `sql` with `params` answers a count of
// at least `at_least`.
struct Witness {
  std::string what;
  std::string sql;
  std::vector<std::string> params;
  std::int64_t at_least = 1;
};

struct StepOutcome {
  std::string command;  // the write sent (empty when the step had nothing to do)
  bool ok = false;
  std::string error;  // the refusal text when not ok
};

class ClinicStream {
 public:
  // `tag` keeps the names of this stream's records apart from another stream's.
  ClinicStream(std::uint64_t seed, std::string tag);

  // One step: picks a write that fits what exists, reads what it needs, sends it.
  StepOutcome step(const Transport& send);
  // A step of one kind only (for the concurrency sweep's set-ups); see kinds().
  StepOutcome step_kind(const Transport& send, const std::string& kind);
  static const std::vector<std::string>& kinds();

  const std::vector<Witness>& witnesses() const { return witnesses_; }
  // Paths of backups answered "ok" (each must be a whole database afterwards).
  const std::vector<std::string>& backups() const { return backups_; }
  // Every write the stream sent and was answered, by command, with its args (the seeds of the
  // hostile-input sweep: realistic arguments of every write the stream knows).
  const std::map<std::string, std::vector<Json>>& sent() const { return sent_; }

 private:
  struct Invoice {
    std::string id;
    double net = 0;
    double paid = 0;
    bool is_void = false;
    std::string source;  // OP, IP, LAB, XRAY, USG
  };
  struct Batch {
    std::string id;
    std::string product_id;
    std::int64_t stock = 0;  // as last read
  };
  struct Purchase {
    std::string id;
    std::optional<std::string> supplier_id;
    std::vector<std::string> batch_ids;
    double total = 0;
    bool is_void = false;
    int payments = 0;
  };
  struct Credit {
    std::string id;
    std::string supplier_id;
    int applications = 0;
    int refunds = 0;
  };
  struct LabOrder {
    std::string report_id;
    std::vector<std::string> field_ids;
  };

  using Action = bool (ClinicStream::*)(const Transport&, StepOutcome&);
  struct Kind {
    const char* name;
    int weight;
    Action action;
  };
  static const std::vector<Kind>& kind_table();

  // Sends a command, records it; on ok parses the answer.
  std::optional<Json> write(const Transport& send, StepOutcome& out, const std::string& name,
                            const Json& args);
  std::optional<Json> read(const Transport& send, const std::string& name, const Json& args);
  void witness(std::string what, std::string sql, std::vector<std::string> params,
               std::int64_t at_least = 1);
  std::string token();  // a text unique to this stream and step
  template <class T>
  T* pick(std::vector<T>& v) {
    if (v.empty()) return nullptr;
    return &v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng_)];
  }
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  std::optional<std::string> any_patient();
  void refresh_invoice(const Transport& send, Invoice& inv);
  void refresh_purchase(const Transport& send, Purchase& p);

  bool register_patient(const Transport&, StepOutcome&);
  bool register_visit(const Transport&, StepOutcome&);
  bool close_visit(const Transport&, StepOutcome&);
  bool cancel_visit(const Transport&, StepOutcome&);
  bool admit(const Transport&, StepOutcome&);
  bool discharge(const Transport&, StepOutcome&);
  bool bill(const Transport&, StepOutcome&);
  bool settle(const Transport&, StepOutcome&);
  bool record_payment(const Transport&, StepOutcome&);
  bool void_bill(const Transport&, StepOutcome&);
  bool billing_draft(const Transport&, StepOutcome&);
  bool order_lab(const Transport&, StepOutcome&);
  bool lab_results(const Transport&, StepOutcome&);
  bool finalize_lab(const Transport&, StepOutcome&);
  bool cancel_lab(const Transport&, StepOutcome&);
  bool rebill_lab(const Transport&, StepOutcome&);
  bool order_imaging(const Transport&, StepOutcome&);
  bool imaging_void_or_rebill(const Transport&, StepOutcome&);
  bool supplier(const Transport&, StepOutcome&);
  bool product(const Transport&, StepOutcome&);
  bool receive(const Transport&, StepOutcome&);
  bool supplier_payment(const Transport&, StepOutcome&);
  bool purchase_return(const Transport&, StepOutcome&);
  bool apply_credit(const Transport&, StepOutcome&);
  bool credit_refund(const Transport&, StepOutcome&);
  bool void_receipt(const Transport&, StepOutcome&);
  bool batch_edit(const Transport&, StepOutcome&);
  bool sale(const Transport&, StepOutcome&);
  bool sale_return(const Transport&, StepOutcome&);
  bool void_sale(const Transport&, StepOutcome&);
  bool pos_draft(const Transport&, StepOutcome&);
  bool backup(const Transport&, StepOutcome&);
  bool legacy_import(const Transport&, StepOutcome&);
  bool import_patients(const Transport&, StepOutcome&);
  bool doctor(const Transport&, StepOutcome&);
  bool catalogue_product(const Transport&, StepOutcome&);
  bool stock_settings(const Transport&, StepOutcome&);
  bool archive_product(const Transport&, StepOutcome&);
  bool dispense_link(const Transport&, StepOutcome&);
  bool supplier_order(const Transport&, StepOutcome&);
  bool visit_from_invoice(const Transport&, StepOutcome&);
  bool report_source(const Transport&, StepOutcome&);

  std::mt19937_64 rng_;
  std::string tag_;
  std::uint64_t counter_ = 0;
  std::vector<std::string> patients_;
  std::vector<std::string> open_visits_, closed_visits_;
  std::vector<std::string> admissions_;
  std::vector<Invoice> invoices_;
  std::vector<LabOrder> lab_orders_;
  std::vector<std::string> imaging_bills_;
  std::vector<std::string> suppliers_;
  std::vector<std::string> products_;
  std::vector<Purchase> purchases_;
  std::vector<Credit> credits_;
  std::vector<std::string> sales_;
  std::vector<std::string> drafts_;
  std::vector<std::string> supplier_orders_;
  std::vector<std::string> bill_numbers_;
  std::vector<Witness> witnesses_;
  std::vector<std::string> backups_;
  std::map<std::string, std::vector<Json>> sent_;
};

// Whether an error text reads as a sentence for the user: not empty, valid UTF-8, no control
// characters, not huge, and none of the library's inner texts (C++ exception names, JSON
// library codes) that would mean an error escaped unhandled.
bool is_user_sentence(const std::string& text);

}  // namespace kalvix::sweeps
