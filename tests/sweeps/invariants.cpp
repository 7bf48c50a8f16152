/*
 * Recomputes a clinic database's stored totals, statuses, stock levels and document numbers from
 * the rows beneath them and reports each disagreement. Both entry functions at the end build a
 * Checker, whose run goes through the checks one after another inside a single read transaction.
 * The checks share the connection, the options and the report, and hand their findings to add,
 * which caps them by rule. A finding never stops the run, while a failing query ends it with an
 * exception after the rollback. Stock takes the most work: movements derived from the tables are
 * matched with the changes in the audit trail.
 */
#include "invariants.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <unordered_map>

#include "support/money.h"

namespace kalvix::sweeps {

namespace {

using support::sql_micros;

// The checker reads money as SQL sums of whole millionths and reckons with them as integers.
using Micros = std::int64_t;

// Half a paisa: patient billing's tolerance. Pharmacy and purchases use 0.009; a supplier
// payment or a credit may go 0.01 beyond the balance it was checked against.
constexpr Micros kBilling = support::kBillingTolerance.micros();
// In millionths this is 9000, so a pharmacy or purchase balance of 0.009 or less counts as nothing
// owed.
constexpr Micros kPharmacy = support::kPharmacyTolerance.micros();
// Also in millionths, and multiplied by the number of payments or credits involved, since each one
// may have gone over by up to 0.01: three of them allow 0.03.
constexpr Micros kPerSupplierOp = 10'000;

// Only for the wording of violations; the rules themselves compare the raw integers, so formatting
// cannot hide or create a difference.
std::string m(Micros v) { return support::format_amount(support::Money::from_micros(v)); }

// Good for one run: the report is moved out at the end while the counts by rule stay, so a second
// run on the same object would suppress too early. It holds the connection by reference, which
// must outlive it.
class Checker {
 public:
  // The connection must have no transaction open when run is called, because SQLite refuses a
  // BEGIN inside another one.
  Checker(db::Connection& conn, const CheckOptions& options) : conn_(conn), options_(options) {}

  CheckReport run() {
    // One read transaction: a consistent picture even while the program keeps writing.
    conn_.exec_script("BEGIN");
    // Nothing is written between BEGIN and ROLLBACK, so the rollback merely ends the snapshot. The
    // catch is needed because a failed query would otherwise leave the caller's connection inside
    // an open transaction.
    try {
      sqlite_whole();
      invoices();
      sales();
      batches();
      supplier_money();
      supplier_figures();
      batch_counts();
      purchase_returns();
      document_numbers();
      audit_trail();
    } catch (...) {
      conn_.exec_script("ROLLBACK");
      throw;
    }
    conn_.exec_script("ROLLBACK");
    // The move is spelled out because report_ is a member, and returning a member by name would
    // copy it.
    return std::move(report_);
  }

 private:
  // Counts first and then compares: with a limit of 5, the first five findings of a rule are kept
  // and the sixth only raises the suppressed count. The limit applies to each rule separately, so
  // one noisy rule cannot crowd out the others.
  void add(const std::string& rule, std::string detail) {
    if (++per_rule_[rule] > options_.max_per_rule) {
      ++report_.suppressed;
      return;
    }
    report_.violations.push_back({rule, std::move(detail)});
  }

  // Lets a check pass over a table that this database does not have, instead of failing the whole
  // run on an SQL error.
  bool has_table(const std::string& name) {
    return conn_
        .fetch_optional("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {name})
        .has_value();
  }

  // ---- the file itself ---------------------------------------------------------------------
  void sqlite_whole() {
    // SQLite answers a single row "ok" for a whole file and otherwise one row for each problem, so
    // every other text is a finding.
    for (const auto& r : conn_.fetch_all("PRAGMA integrity_check")) {
      const std::string text = r[0].as_text();
      if (text != "ok") add("sqlite.integrity", text);
    }
    for (const auto& r : conn_.fetch_all("PRAGMA foreign_key_check")) {
      add("sqlite.foreign_key", fmt::format("{} row {} names a missing {} row", r[0].as_text(),
                                            r[1].as_text(), r[2].as_text()));
    }
  }

  // ---- patient billing ----------------------------------------------------------------------
  void invoices() {
    // Lines and payments are summed in separate subqueries because joining both would multiply
    // rows: with 2 lines and 3 payments each payment would count twice. COALESCE turns "no rows"
    // into 0. The callback reads columns by position, so a column added in the middle shifts the
    // indexes below.
    const std::string sql = fmt::format(
        "SELECT i.invoice_number, i.payment_status, {g}, {d}, {t}, {n}, {p}, "
        "  (SELECT COALESCE(SUM({a}), 0) FROM invoice_items WHERE invoice_id = i.id), "
        "  (SELECT COUNT(*) FROM invoice_items WHERE invoice_id = i.id), "
        "  (SELECT COALESCE(SUM({pa}), 0) FROM invoice_payments WHERE invoice_id = i.id), "
        "  (SELECT COUNT(*) FROM invoice_payments WHERE invoice_id = i.id AND ABS(amount) <= "
        "0.005) "
        "FROM invoices i",
        fmt::arg("g", sql_micros("i.gross_amount")), fmt::arg("d", sql_micros("i.discount_amount")),
        fmt::arg("t", sql_micros("i.tax_amount")), fmt::arg("n", sql_micros("i.net_amount")),
        fmt::arg("p", sql_micros("i.amount_paid")), fmt::arg("a", sql_micros("amount")),
        fmt::arg("pa", sql_micros("amount")));
    conn_.for_each(sql, {}, [&](const db::RowView& r) {
      const std::string number(r.text(0));
      const std::string status(r.text(1));
      const Micros gross = r.int64(2), discount = r.int64(3), tax = r.int64(4), net = r.int64(5),
                   paid = r.int64(6), lines = r.int64(7), payments = r.int64(9);
      // Each payment of 0.005 or less widens the gap allowed between the amount paid and the
      // payment rows by another half paisa: two of them allow 0.015.
      const std::int64_t line_count = r.int64(8), tiny_payments = r.int64(10);
      const bool is_void = status == "void";
      if (line_count == 0 && !is_void) add("invoice.no_lines", number + " has no lines");
      // The allowance grows with the lines, half a paisa for each, so four lines may differ from
      // the gross by 0.02. An invoice without lines skips this comparison, so a live one is
      // reported once, under the rule above.
      if (line_count > 0 &&
          std::llabs(gross - lines) > kBilling * std::max<Micros>(1, line_count)) {
        add("invoice.gross",
            fmt::format("{}: gross {} but its lines add up to {}", number, m(gross), m(lines)));
      }
      // The net never goes below zero: gross 100 less a discount of 120 is expected as 0, not -20.
      const Micros expected_net = std::max<Micros>(gross - discount + tax, 0);
      if (std::llabs(net - expected_net) > kBilling) {
        add("invoice.net",
            fmt::format("{}: net {} but gross {} - discount {} + tax {} = {}", number, m(net),
                        m(gross), m(discount), m(tax), m(expected_net)));
      }
      // A void refunds every payment above half a paisa; smaller ones stay as they were.
      if (std::llabs(paid - payments) > kBilling * (1 + tiny_payments)) {
        add("invoice.paid", fmt::format("{} ({}): amount paid {} but its payment rows add up to {}",
                                        number, status, m(paid), m(payments)));
      }
      // The arithmetic above holds for voids too, but the rules below on overpaying and status do
      // not, hence the early return. The zero here is exact, with no tolerance.
      if (is_void) {
        if (paid != 0) add("invoice.status", number + ": void with amount paid " + m(paid));
        return;
      }
      if (paid > net + kBilling) {
        add("invoice.overpaid", fmt::format("{}: paid {} of a net {}", number, m(paid), m(net)));
      }
      if (paid < -kBilling) add("invoice.paid", number + ": negative amount paid " + m(paid));
      // With a net of 500, a paid amount from 499.995 up counts as settled. "paid" needs that,
      // "partial" needs something above zero but short of it, and "pending" may hold at most half
      // a paisa. A net of 0 with nothing paid may be either "paid" or "pending".
      const bool settled = paid >= net - kBilling;
      if ((status == "paid" && !settled) || (status == "partial" && (settled || paid <= 0)) ||
          (status == "pending" && paid > kBilling)) {
        add("invoice.status",
            fmt::format("{}: status {} with {} paid of {}", number, status, m(paid), m(net)));
      }
    });
  }

  // ---- pharmacy bills -------------------------------------------------------------------------
  void sales() {
    // Adds up all returns of a line, because each may be within bounds while together they are
    // not: of 10 sold, two returns of 6 bring back 12. Lines that had no return are left out by
    // the EXISTS.
    conn_.for_each(
        "SELECT si.id, s.bill_number, si.quantity, "
        "  (SELECT COALESCE(SUM(ri.quantity), 0) FROM sale_return_items ri "
        "     JOIN sale_returns r ON r.id = ri.sale_return_id WHERE ri.sale_item_id = si.id) "
        "FROM sale_items si JOIN sales s ON s.id = si.sale_id "
        "WHERE EXISTS (SELECT 1 FROM sale_return_items ri WHERE ri.sale_item_id = si.id)",
        {}, [&](const db::RowView& r) {
          if (r.int64(3) > r.int64(2)) {
            add("sale.returned", fmt::format("{}: line {} sold {} but {} came back", r.text(1),
                                             r.text(0), r.int64(2), r.int64(3)));
          }
        });
    // Return lines below one unit need their own check, since a negative one would lower the sum
    // used above: returns of 15 and -5 against 10 sold would add up to 10 and pass.
    conn_.for_each(
        "SELECT ri.id, r.return_number, ri.quantity FROM sale_return_items ri "
        "JOIN sale_returns r ON r.id = ri.sale_return_id WHERE ri.quantity < 1",
        {}, [&](const db::RowView& r) {
          add("sale.returned", fmt::format("{}: a return line of {} units", r.text(1), r.int64(2)));
        });
    // MAX with two arguments is SQLite's scalar form: it counts a negative payment row as 0, so
    // such a row does not lower what was received. Voided payments are part of that sum as well;
    // the two counts after it tell live from voided.
    const std::string sql = fmt::format(
        "SELECT s.bill_number, s.bill_status, s.payment_status, {p}, {n}, s.is_legacy_import, "
        "  (SELECT COALESCE(SUM(MAX({a}, 0)), 0) FROM sale_payments WHERE sale_id = s.id), "
        "  (SELECT COUNT(*) FROM sale_payments WHERE sale_id = s.id AND is_void = 0), "
        "  (SELECT COUNT(*) FROM sale_payments WHERE sale_id = s.id AND is_void != 0), "
        "  (SELECT COUNT(*) FROM sale_items WHERE sale_id = s.id) "
        "FROM sales s",
        fmt::arg("p", sql_micros("s.amount_paid")), fmt::arg("n", sql_micros("s.net_amount")),
        fmt::arg("a", sql_micros("amount")));
    conn_.for_each(sql, {}, [&](const db::RowView& r) {
      const std::string number(r.text(0)), bill_status(r.text(1)), pay_status(r.text(2));
      const Micros paid = r.int64(3), received = r.int64(6);
      const bool legacy = r.int64(5) != 0;
      if (r.int64(9) == 0) add("sale.no_lines", number + " has no lines");
      if (paid < 0) add("sale.paid", number + ": negative amount paid " + m(paid));
      // Checked in one direction only: an amount paid below what was received passes. Imported
      // bills are exempt from the comparison.
      if (!legacy && paid > received + kPharmacy) {
        add("sale.paid", fmt::format("{}: amount paid {} but only {} was received", number, m(paid),
                                     m(received)));
      }
      // Cancelling must show in three places at once: the bill status, a payment status of
      // "refunded", and every payment row voided. The else branch holds the reverse, that a bill
      // not cancelled carries no voided payment.
      if (bill_status == "cancelled") {
        if (pay_status != "refunded") add("sale.void", number + ": cancelled but " + pay_status);
        if (r.int64(7) != 0) add("sale.void", number + ": cancelled with live payments");
      } else if (r.int64(8) != 0) {
        add("sale.void", number + ": completed with voided payments");
      }
      if (pay_status == "pending" && paid > kPharmacy) {
        add("sale.status", fmt::format("{}: pending with {} paid", number, m(paid)));
      }
    });
    conn_.for_each(
        fmt::format("SELECT r.return_number, {v}, "
                    "  (SELECT COALESCE(SUM({t}), 0) FROM sale_return_items "
                    "   WHERE sale_return_id = r.id), "
                    "  (SELECT COUNT(*) FROM sale_return_items WHERE sale_return_id = r.id) "
                    "FROM sale_returns r",
                    fmt::arg("v", sql_micros("r.refund_amount")),
                    fmt::arg("t", sql_micros("line_total"))),
        {}, [&](const db::RowView& r) {
          // The count also sets the tolerance below: a return of three lines may refund up to
          // 0.015 more than their sum.
          const std::int64_t lines = r.int64(3);
          if (lines == 0) add("sale_return.no_lines", std::string(r.text(0)));
          // The refund is the money handed back: never more than the goods taken back were
          // worth (less where the bill was not fully paid and the rest lowered what was owed).
          if (r.int64(1) < 0 || r.int64(1) - r.int64(2) > kBilling * std::max<Micros>(1, lines)) {
            add("sale_return.total", fmt::format("{}: refund {} but its lines add up to {}",
                                                 r.text(0), m(r.int64(1)), m(r.int64(2))));
          }
        });
  }

  // ---- batch stock --------------------------------------------------------------------------
  struct Batch {
    std::string label;  // product and batch number, for the report
    // Quantity plus free quantity, the level from which both the plain balance and the audit chain
    // start.
    std::int64_t received = 0;
    // The stock as the batch row stores it, which the other figures must lead to.
    std::int64_t current = 0;
    std::vector<std::int64_t> movements;  // what sales, returns and voids did, from the tables
  };

  // Works in three passes: load every batch by id, attach the movements found in the sales and
  // return tables, then reconcile each batch. With the audit chain off only totals are compared;
  // with it on, each movement must also find its own change in the trail.
  void batches() {
    std::unordered_map<std::string, Batch> batches;
    // The product is a LEFT JOIN so that a batch whose product row is gone is still checked, under
    // the name '?'.
    conn_.for_each(
        "SELECT b.id, COALESCE(pr.name, '?') || ' batch ' || b.batch_number, "
        "  b.quantity + b.free_quantity, b.current_quantity, p.is_void "
        "FROM purchase_items b JOIN purchases p ON p.id = b.purchase_id "
        "LEFT JOIN products pr ON pr.id = b.product_id",
        {}, [&](const db::RowView& r) {
          Batch b;
          b.label = std::string(r.text(1));
          b.received = r.int64(2);
          // A receipt of zero units adds no movement, since the trail side drops zero changes and
          // nothing could match it.
          b.current = r.int64(3);
          // A void takes back exactly what was received: it is refused once stock has moved.
          if (r.int64(4) != 0 && b.received != 0) b.movements.push_back(-b.received);
          if (b.current < 0) {
            add("batch.negative", fmt::format("{}: stock {}", b.label, b.current));
          }
          batches.emplace(std::string(r.text(0)), std::move(b));
        });
    // Attaches one signed movement for each row of a query giving batch id and units. Zeros are
    // dropped for the same reason as above, and rows naming a batch that was not loaded are
    // ignored.
    const auto movement = [&](const std::string& sql) {
      conn_.for_each(sql, {}, [&](const db::RowView& r) {
        auto it = batches.find(std::string(r.text(0)));
        if (it != batches.end() && r.int64(1) != 0) it->second.movements.push_back(r.int64(1));
      });
    };
    // A bill imported from the previous system never took its units off stock.
    movement(
        "SELECT si.purchase_item_id, -si.quantity FROM sale_items si "
        "JOIN sales s ON s.id = si.sale_id WHERE s.is_legacy_import = 0");
    // Unlike sales, returns count for imported bills too: units brought back raise the stock even
    // though the original sale never lowered it here.
    movement(
        "SELECT si.purchase_item_id, ri.quantity FROM sale_return_items ri "
        "JOIN sale_returns r ON r.id = ri.sale_return_id "
        "JOIN sale_items si ON si.id = ri.sale_item_id");
    // A cancelled bill gives back only what had not been returned already. Of 10 sold with 3
    // returned, the void restores 7, and the movements -10, +3 and +7 add up to zero. A line
    // returned in full gives no movement.
    movement(
        "SELECT si.purchase_item_id, si.quantity - COALESCE((SELECT SUM(ri.quantity) "
        "  FROM sale_return_items ri WHERE ri.sale_item_id = si.id), 0) AS back "
        "FROM sale_items si JOIN sales s ON s.id = si.sale_id "
        "WHERE s.bill_status = 'cancelled' AND s.is_legacy_import = 0 AND back >= 1");
    movement(
        "SELECT ri.purchase_item_id, -ri.quantity FROM purchase_return_items ri "
        "JOIN purchase_returns r ON r.id = ri.purchase_return_id");

    // What the audit trail says happened to each batch, in order.
    struct Event {
      std::int64_t seq;
      std::optional<std::int64_t> before, after;
      bool context;  // written under an acting user or a reason: a hand edit
    };
    // The events of each batch by id, in the order of seq. That order matters because the chain
    // compares each event with the one before it.
    std::unordered_map<std::string, std::vector<Event>> trail;
    std::set<std::string> inserted;
    // With the option off the trail stays empty and the loop below never consults it.
    if (options_.batch_audit_chain) {
      conn_.for_each(
          "SELECT record_id, seq, action, "
          "  json_extract(before_json, '$.currentQuantity'), "
          "  json_extract(after_json, '$.currentQuantity'), "
          "  actor IS NOT NULL OR reason IS NOT NULL "
          "FROM audit_events WHERE entity = 'purchase_items' ORDER BY record_id, seq",
          {}, [&](const db::RowView& r) {
            const std::string id(r.text(0));
            // An insert only proves that the batch was recorded; its level comes from the received
            // quantity, so it does not join the chain.
            if (r.text(2) == "insert") {
              inserted.insert(id);
              return;
            }
            Event e{r.int64(1), std::nullopt, std::nullopt, r.int64(5) != 0};
            // json_extract gives NULL when the event did not record the stock figure, and the
            // field then stays empty so the chain can skip the event.
            if (!r.is_null(3)) e.before = r.int64(3);
            if (!r.is_null(4)) e.after = r.int64(4);
            trail[id].push_back(e);
          });
    }

    for (auto& [id, b] : batches) {
      std::int64_t table_total = 0;
      for (auto d : b.movements) table_total += d;
      // The plain balance: received 100, sold 30, returned 5 must leave 75. Hand edits have no row
      // in the tables summed here, so this mode fits only data in which stock was not edited by
      // hand.
      if (!options_.batch_audit_chain) {
        if (b.current != b.received + table_total) {
          add("batch.balance",
              fmt::format("{}: stock {} but received {} and sales, returns and voids {:+}", b.label,
                          b.current, b.received, table_total));
        }
        continue;
      }
      if (!inserted.count(id)) add("audit.missing_insert", "purchase_items " + b.label);
      // The chain: every change starts where the previous one ended, from what was received to
      // the stock held now. A change made without the trigger seeing it breaks the chain.
      std::int64_t level = b.received;
      // Cleared at the first break, so that the check of the trail's end is not reported on top of
      // it.
      bool chain_ok = true;
      struct Change {
        std::int64_t seq, delta, after;
        bool used = false;
      };
      std::vector<Change> context_free;
      std::int64_t hand_edits = 0;
      // A batch without events gets an empty list here, so its level stays at what was received
      // and the stock must equal that.
      for (const Event& e : trail[id]) {
        if (!e.before || !e.after) continue;
        if (*e.before != level) {
          add("batch.audit_chain", fmt::format("{}: event {} starts from {} but the stock was {}",
                                               b.label, e.seq, *e.before, level));
          chain_ok = false;
        }
        // Follows the event even after a break, so one gap is reported once. From 100, the events
        // 100 to 90 and 85 to 80 give one finding at 85, and later events are compared with 80.
        level = *e.after;
        const std::int64_t delta = *e.after - *e.before;
        if (delta == 0) continue;
        // Hand edits enter the final balance as a sum and are not matched with movements, since no
        // sale, return or void stands behind them.
        if (e.context) {
          hand_edits += delta;
        } else {
          context_free.push_back({e.seq, delta, *e.after});
        }
      }
      if (chain_ok && level != b.current) {
        add("batch.audit_chain",
            fmt::format("{}: the trail ends at {} but the stock is {}", b.label, level, b.current));
      }
      // Every movement the tables record has its change in the trail. What is left over among
      // the changes without an acting user or reason can only be a write-off to zero made with
      // neither (the one hand edit that may carry none); anything else moved stock unaccounted.
      const auto take = [&](std::int64_t d, bool to_zero) {
        // Each change can serve one movement only, hence the used mark: two sales of 5 units need
        // two changes of -5.
        for (auto& c : context_free) {
          if (!c.used && c.delta == d && (c.after == 0) == to_zero) return c.used = true;
        }
        return false;
      };
      for (auto d : b.movements) {
        // Changes that do not end at zero are taken first, because only one ending at zero may
        // stay unmatched. Take 10 units, a sale of 5 and then a write-off of 5: both changes are
        // -5, and if the sale took the second, the first (10 to 5) would be reported as
        // unexplained.
        if (!take(d, false) && !take(d, true)) {
          add("batch.balance", fmt::format("{}: a movement of {:+} in the tables has no stock "
                                           "change in the audit trail",
                                           b.label, d));
        }
      }
      std::int64_t left_over = 0;
      for (const auto& c : context_free) {
        if (c.used) continue;
        // Added even when the change is reported just below, so that the same change does not also
        // upset the final balance.
        left_over += c.delta;
        if (c.after != 0) {
          add("batch.unexplained",
              fmt::format("{}: a stock change of {:+} (event {}) with no sale, return, void or "
                          "hand edit behind it",
                          b.label, c.delta, c.seq));
        }
      }
      // Received 100, sales of -30, a hand edit of +5 and a write-off of -75 must leave 0.
      const std::int64_t expected = b.received + table_total + hand_edits + left_over;
      if (b.current != expected) {
        add("batch.balance",
            fmt::format("{}: stock {} but received {}, sales/returns/voids {:+}, adjusted {:+}",
                        b.label, b.current, b.received, table_total, hand_edits + left_over));
      }
    }
  }

  // ---- supplier money -----------------------------------------------------------------------
  void supplier_money() {
    // Cash payments and applied credits are summed apart but judged together, as both settle the
    // same receipt total.
    const std::string sql = fmt::format(
        "SELECT p.grn_number, {t}, p.is_void, "
        "  (SELECT COALESCE(SUM({a}), 0) FROM purchase_payments WHERE purchase_id = p.id), "
        "  (SELECT COUNT(*) FROM purchase_payments WHERE purchase_id = p.id), "
        "  (SELECT COALESCE(SUM({a}), 0) FROM supplier_credit_applications WHERE purchase_id = "
        "p.id), "
        "  (SELECT COUNT(*) FROM supplier_credit_applications WHERE purchase_id = p.id), "
        "  (SELECT COUNT(*) FROM purchase_returns WHERE purchase_id = p.id), "
        "  (SELECT COUNT(*) FROM purchase_items WHERE purchase_id = p.id) "
        "FROM purchases p",
        fmt::arg("t", sql_micros("p.total_amount")), fmt::arg("a", sql_micros("amount")));
    conn_.for_each(sql, {}, [&](const db::RowView& r) {
      const std::string number(r.text(0));
      const Micros total = r.int64(1), cash = r.int64(3), credit = r.int64(5);
      // Payments and credit applications together; each adds 0.01 to the allowance, so a total of
      // 1000 settled in two steps may reach 1000.029.
      const std::int64_t ops = r.int64(4) + r.int64(6);
      if (r.int64(8) == 0 && r.int64(2) == 0) add("purchase.no_lines", number + " has no lines");
      if (cash + credit > total + kPharmacy + kPerSupplierOp * ops) {
        add("purchase.overpaid",
            fmt::format("{}: paid {} in cash and {} in credit on a total of {}", number, m(cash),
                        m(credit), m(total)));
      }
      // A voided receipt may have no payment, credit or return on it at all, whatever the amounts.
      if (r.int64(2) != 0 && (ops != 0 || r.int64(7) != 0)) {
        add("purchase.void", number + ": voided with payments, credits or returns on it");
      }
    });
    // The last column looks up the return that shares the credit's number. It is NULL when there
    // is none, and the comparison with the return's worth is then skipped.
    const std::string credits = fmt::format(
        "SELECT c.id, COALESCE(c.return_number, c.id), c.status, {o}, {r}, "
        "  (SELECT COALESCE(SUM({a}), 0) FROM supplier_credit_applications WHERE credit_id = "
        "c.id), "
        "  (SELECT COUNT(*) FROM supplier_credit_applications WHERE credit_id = c.id), "
        "  (SELECT COALESCE(SUM({a}), 0) FROM supplier_credit_refunds WHERE credit_id = c.id), "
        "  (SELECT COUNT(*) FROM supplier_credit_refunds WHERE credit_id = c.id), "
        "  (SELECT {v} FROM purchase_returns pr WHERE pr.return_number = c.return_number) "
        "FROM supplier_credits c",
        fmt::arg("o", sql_micros("c.original_amount")),
        fmt::arg("r", sql_micros("c.remaining_amount")), fmt::arg("a", sql_micros("amount")),
        fmt::arg("v", sql_micros("pr.total_value")));
    conn_.for_each(credits, {}, [&](const db::RowView& r) {
      const std::string name(r.text(1)), status(r.text(2));
      const Micros original = r.int64(3), remaining = r.int64(4), applied = r.int64(5),
                   refunded = r.int64(7);
      // Applications and refunds together. They widen the rounding allowance by one millionth each
      // and also decide whether the credit counts as touched.
      const std::int64_t ops = r.int64(6) + r.int64(8);
      // Each step subtracts its amount from the stored remaining: rounding of the two doubles
      // aside, remaining is the original less everything taken from it.
      if (std::llabs(remaining - (original - applied - refunded)) > 2 + ops) {
        add("credit.remaining",
            fmt::format("credit {}: remaining {} but {} - applied {} - refunded {}", name,
                        m(remaining), m(original), m(applied), m(refunded)));
      }
      if (remaining < -kPerSupplierOp * std::max<std::int64_t>(ops, 1)) {
        add("credit.overdrawn", fmt::format("credit {}: remaining {}", name, m(remaining)));
      }
      // "open" means nothing was taken yet, "used" and "refunded" mean at most 0.009 is left, and
      // "partially_used" needs both a step and a real remainder. A credit of 500 with 499.995
      // applied is done, so "partially_used" would be reported.
      const bool done = remaining <= kPharmacy;
      if ((status == "open" && ops != 0) || ((status == "used" || status == "refunded") && !done) ||
          (status == "partially_used" && (done || ops == 0))) {
        add("credit.status",
            fmt::format("credit {}: status {} with {} remaining", name, status, m(remaining)));
      }
      if (!r.is_null(9) && std::llabs(r.int64(9) - original) > 1) {
        add("credit.original", fmt::format("credit {}: {} but its return is worth {}", name,
                                           m(original), m(r.int64(9))));
      }
    });
  }

  // Ties each return to its lines, within two millionths a line, and to exactly one supplier
  // credit with the same number, so both a missing and a doubled credit are found.
  void purchase_returns() {
    conn_.for_each(
        fmt::format("SELECT r.return_number, {v}, "
                    "  (SELECT COALESCE(SUM({t}), 0) FROM purchase_return_items "
                    "   WHERE purchase_return_id = r.id), "
                    "  (SELECT COUNT(*) FROM purchase_return_items "
                    "   WHERE purchase_return_id = r.id), "
                    "  (SELECT COUNT(*) FROM supplier_credits c "
                    "   WHERE c.return_number = r.return_number) "
                    "FROM purchase_returns r",
                    fmt::arg("v", sql_micros("r.total_value")),
                    fmt::arg("t", sql_micros("line_total"))),
        {}, [&](const db::RowView& r) {
          const std::string number(r.text(0));
          const std::int64_t lines = r.int64(3);
          if (lines == 0) add("purchase_return.no_lines", number);
          if (std::llabs(r.int64(1) - r.int64(2)) > 2 * std::max<std::int64_t>(lines, 1)) {
            add("purchase_return.total", fmt::format("{}: worth {} but its lines add up to {}",
                                                     number, m(r.int64(1)), m(r.int64(2))));
          }
          if (r.int64(4) != 1) {
            add("purchase_return.credit",
                fmt::format("{}: {} supplier credits instead of one", number, r.int64(4)));
          }
        });
    // Sums over all returns of a batch, which no single return can show: of 10 bought and 2 free,
    // returns of 8 and 5 make 13 and are reported.
    conn_.for_each(
        "SELECT b.batch_number, b.quantity + b.free_quantity, SUM(ri.quantity) "
        "FROM purchase_return_items ri JOIN purchase_items b ON b.id = ri.purchase_item_id "
        "GROUP BY b.id HAVING SUM(ri.quantity) > b.quantity + b.free_quantity",
        {}, [&](const db::RowView& r) {
          add("purchase_return.quantity", fmt::format("batch {}: {} returned of {} received",
                                                      r.text(0), r.int64(2), r.int64(1)));
        });
  }

  // ---- document numbers ---------------------------------------------------------------------
  void document_numbers() {
    // Each counter holds the next number to hand out, so a number already in use must lie strictly
    // below it.
    std::map<std::string, std::int64_t> counters;
    for (const auto& r : conn_.fetch_all("SELECT counter_key, next_value FROM counters")) {
      counters[r[0].as_text()] = r[1].as_int();
    }
    // Every numbered document, with the prefixes its table may carry. Bills imported from the
    // previous system keep their own numbers, and so do opening-stock and history receipts.
    struct Source {
      const char* what;
      const char* sql;
      std::set<std::string> prefixes;
    };
    const std::vector<Source> sources = {
        {"OP visit", "SELECT visit_number, NULL FROM op_visits", {"RPN"}},
        {"admission", "SELECT admission_number, NULL FROM ip_admissions", {"RPN"}},
        {"invoice", "SELECT invoice_number, source_type FROM invoices", {}},
        {"sale", "SELECT bill_number, NULL FROM sales WHERE is_legacy_import = 0", {"PRM"}},
        {"sale return", "SELECT return_number, NULL FROM sale_returns", {"SRT"}},
        {"purchase",
         "SELECT grn_number, NULL FROM purchases WHERE COALESCE(is_opening_stock, 0) = 0 "
         "AND grn_number NOT LIKE 'HIST-%'",
         {"GRN"}},
        {"purchase return", "SELECT return_number, NULL FROM purchase_returns", {"PRT"}},
    };
    // Numbers are padded to four digits but may grow longer, so 10000 still fits. The pattern also
    // guarantees that the last part is all digits before it is converted.
    static const std::regex shape(R"(^([A-Z]+)/(\d{4})/(\d{2})/(\d{4,})$)");
    // Shared by all the sources on purpose: visits, admissions and some invoices carry the same
    // prefix, so a number must be unique across those tables as well.
    std::map<std::string, std::string> seen;  // number -> what carried it first
    for (const Source& s : sources) {
      conn_.for_each(s.sql, {}, [&](const db::RowView& r) {
        const std::string number(r.text(0));
        std::set<std::string> prefixes = s.prefixes;
        // An empty set marks the invoices, whose prefix depends on their source: a LAB invoice
        // must be numbered LAB/..., one from OP must be RPN/.... Only then is the second column
        // read, which is why the other queries can select NULL there.
        if (prefixes.empty()) {
          const std::string source(r.text(1));
          if (source == "LAB" || source == "XRAY" || source == "USG") {
            prefixes = {source};
          } else {
            prefixes = {"RPN"};
          }
        }
        std::smatch mt;
        if (!std::regex_match(number, mt, shape)) {
          add("document.shape", fmt::format("{} {} is not PREFIX/YYYY/MM/NNNN", s.what, number));
          return;
        }
        // A wrong prefix does not end the check: the number still has the right shape, so the
        // tests for duplicates and counters go on with the prefix it carries.
        if (!prefixes.count(mt[1].str())) {
          add("document.prefix", fmt::format("{} {} has the wrong prefix", s.what, number));
        }
        auto [it, fresh] = seen.emplace(number, s.what);
        if (!fresh) {
          add("document.duplicate",
              fmt::format("{} is carried by a {} and a {}", number, it->second, s.what));
        }
        // GRN/2031/04/0012 gives the key GRN-203104 and the number 12, so that counter must stand
        // at 13 or more.
        const std::string key = mt[1].str() + "-" + mt[2].str() + mt[3].str();
        const std::int64_t n = std::stoll(mt[4].str());
        auto c = counters.find(key);
        if (c == counters.end()) {
          add("document.counter", fmt::format("{} {}: no counter {}", s.what, number, key));
        } else if (n >= c->second) {
          add("document.counter", fmt::format("{} {} is not below the counter {} = {}", s.what,
                                              number, key, c->second));
        }
      });
    }
  }

  // ---- the supplier directory's kept figures -------------------------------------------------
  // Each supplier's purchase count, total and last invoice date, and each live GRN's dues, are
  // those of its GRNs, payments and applied credit as they stand.
  void supplier_figures() {
    if (!has_table("supplier_purchase_totals")) return;
    // Shared by both queries below. Amounts are rounded to millionths before they are summed, so
    // the kept integers can be compared exactly, without a tolerance. Receipts without a supplier
    // are left out.
    const std::string grn_money =
        "SELECT x.id, x.supplier_id, x.invoice_date, x.is_void, x.is_opening_stock, "
        "CAST(ROUND(x.total_amount * 1000000) AS INTEGER) AS total, "
        "COALESCE((SELECT SUM(CAST(ROUND(pp.amount * 1000000) AS INTEGER)) "
        "FROM purchase_payments pp WHERE pp.purchase_id = x.id), 0) + "
        "COALESCE((SELECT SUM(CAST(ROUND(a.amount * 1000000) AS INTEGER)) "
        "FROM supplier_credit_applications a WHERE a.purchase_id = x.id), 0) AS paid "
        "FROM purchases x WHERE x.supplier_id IS NOT NULL";
    // The totals take in voided and opening-stock receipts too. The FULL JOIN brings up a supplier
    // found on one side only, and IS NOT treats NULL as a value: with <> a supplier whose kept row
    // is missing would compare as NULL and go unnoticed.
    conn_.for_each(
        "WITH g AS (" + grn_money +
            "), s AS (SELECT supplier_id, COUNT(*) AS n, SUM(total) AS total, "
            "MAX(invoice_date) AS last FROM g GROUP BY supplier_id) "
            "SELECT COALESCE(s.supplier_id, t.supplier_id), s.n, t.purchase_count, s.total, "
            "t.total_micros, s.last, t.last_purchase_date FROM s "
            "FULL JOIN supplier_purchase_totals t ON t.supplier_id = s.supplier_id "
            "WHERE s.n IS NOT t.purchase_count OR s.total IS NOT t.total_micros "
            "OR s.last IS NOT t.last_purchase_date",
        {}, [&](const db::RowView& r) {
          add("supplier.totals",
              fmt::format("supplier {}: {} GRNs of {} last on {}, kept as {} of {} last on {}",
                          r.text(0), r.opt_int(1).value_or(0), m(r.opt_int(3).value_or(0)),
                          r.opt_text(5).value_or("-"), r.opt_int(2).value_or(0),
                          m(r.opt_int(4).value_or(0)), r.opt_text(6).value_or("-")));
        });
    // Dues leave out voided and opening-stock receipts and those within 9000 millionths of paid:
    // 99.992 paid on 100 should have no kept row, and one that exists is reported. A due kept
    // under the wrong supplier is reported even when the amount agrees.
    conn_.for_each(
        "WITH g AS (" + grn_money +
            "), d AS (SELECT id, supplier_id, total - paid AS due FROM g WHERE is_void = 0 "
            "AND is_opening_stock = 0 AND paid + 9000 < total) "
            "SELECT COALESCE(d.id, k.purchase_id), d.due, k.due_micros FROM d "
            "FULL JOIN supplier_purchase_dues k ON k.purchase_id = d.id "
            "WHERE d.due IS NOT k.due_micros OR d.supplier_id IS NOT k.supplier_id",
        {}, [&](const db::RowView& r) {
          add("supplier.dues",
              fmt::format("GRN {}: owes {} but is kept owing {}", r.text(0),
                          m(r.opt_int(1).value_or(0)), m(r.opt_int(2).value_or(0))));
        });
  }

  // ---- the inventory's kept batch counts ----------------------------------------------------
  // Each product's live batches per storage location are those of its batches as they stand.
  void batch_counts() {
    if (!has_table("product_live_batches")) return;
    // A batch without a location counts under '', because NULL would match nothing in the join.
    // Where no live batch is left there must be no kept row either: even a kept 0 differs from the
    // NULL on the live side.
    conn_.for_each(
        "WITH c AS (SELECT product_id, COALESCE(storage_location_id, '') AS place, COUNT(*) AS n "
        "FROM purchase_items WHERE archived_at IS NULL GROUP BY 1, 2) "
        "SELECT COALESCE(c.product_id, k.product_id), COALESCE(c.place, k.storage_location_id), "
        "c.n, k.batch_count FROM c FULL JOIN product_live_batches k "
        "ON k.product_id = c.product_id AND k.storage_location_id = c.place "
        "WHERE c.n IS NOT k.batch_count",
        {}, [&](const db::RowView& r) {
          add("inventory.batch_count",
              fmt::format("product {} at '{}': {} live batches, kept as {}", r.text(0), r.text(1),
                          r.opt_int(2).value_or(0), r.opt_int(3).value_or(0)));
        });
  }

  // ---- audit trail --------------------------------------------------------------------------
  void audit_trail() {
    // The read transaction sees only what other connections have committed, so an edit still in
    // progress elsewhere does not show up here.
    if (conn_.scalar("SELECT COUNT(*) FROM audit_context").as_int() != 0) {
      add("audit.context_left", "audit_context holds a row outside any batch edit");
    }
    if (conn_.scalar("SELECT COUNT(*) FROM sync_write_suppression").as_int() != 0) {
      add("audit.suppression_left", "sync_write_suppression holds a row: auditing is off");
    }
    // Tables of money, stock and documents that only this installation writes (synced patients
    // and doctors arrive unaudited by design) each have an insert event for every row.
    for (const char* table :
         {"invoices", "invoice_payments", "sales", "sale_payments", "sale_returns", "purchases",
          "purchase_payments", "purchase_returns", "supplier_credits",
          "supplier_credit_applications", "supplier_credit_refunds", "op_visits", "ip_admissions",
          "lab_reports", "xray_orders", "usg_orders"}) {
      if (!has_table(table)) continue;
      // The table name is formatted into the text because SQL cannot bind a name as a parameter;
      // the names come only from the fixed list above.
      const std::string sql = fmt::format(
          "SELECT t.id FROM {0} t WHERE NOT EXISTS (SELECT 1 FROM audit_events a "
          "WHERE a.entity = '{0}' AND a.record_id = t.id)",
          table);
      conn_.for_each(sql, {}, [&](const db::RowView& r) {
        add("audit.missing_insert", fmt::format("{} {}", table, r.text(0)));
      });
    }
  }

  db::Connection& conn_;
  CheckOptions options_;
  CheckReport report_;
  // Counts every finding of a rule, the suppressed ones included.
  std::map<std::string, std::size_t> per_rule_;
};

}  // namespace

// One line for each violation kept, and an empty string when there are none. The closing count
// covers all rules together, so it does not tell which rule was cut short.
std::string CheckReport::text() const {
  std::string out;
  for (const auto& v : violations) out += v.rule + ": " + v.detail + "\n";
  if (suppressed) out += fmt::format("... and {} more\n", suppressed);
  return out;
}

// Builds a new Checker each time so that the counts by rule start from zero.
CheckReport check_invariants(db::Connection& conn, const CheckOptions& options) {
  return Checker(conn, options).run();
}

CheckReport check_database_file(const std::filesystem::path& path, const CheckOptions& options) {
  db::Connection::Options o;
  o.create = false;
  o.wal = false;  // the file's own journal mode stays as it is
  o.foreign_keys = false;
  db::Connection conn(path, o);
  // The check reads every page of the file (integrity_check most of all): mapped, the pages are
  // read in place rather than copied through a small page cache, which halves the time on a
  // year of history. Only the read path changes; the file is not written.
  conn.exec_script("PRAGMA mmap_size = 2147418112");
  // The mapping limit set above is in bytes, just under 2 GiB; SQLite reads the part of a larger
  // file beyond it in the ordinary way.
  return check_invariants(conn, options);
}

}  // namespace kalvix::sweeps
