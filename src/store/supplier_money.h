// Money between the pharmacy and its suppliers: payments on GRNs (`purchase_payments`),
// supplier credits (`supplier_credits`) with their applications to GRNs and cash refunds, and
// purchase returns (`purchase_returns`, `purchase_return_items`), which create the credits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "records/supplier_money.h"
#include "support/money.h"

namespace kalvix::store {

struct NewPayment {
  std::string id;
  std::string purchase_id;
  std::string payment_mode_id;
  std::string payment_mode_name;
  support::Money amount;
  std::optional<std::string> reference_number;
  std::string payment_date;
  std::optional<std::string> notes;
  std::optional<std::string> created_by;
};

void insert_payment(db::Connection& conn, const NewPayment& p);
// Latest payment date first, then latest recorded first.
std::vector<records::PaymentRecord> list_payments(db::Connection& conn,
                                                  const std::string& purchase_id);

// Every credit of the supplier, newest first.
std::vector<records::SupplierCreditRow> list_supplier_credits(db::Connection& conn,
                                                              const std::string& supplier_id);

struct CreditState {
  std::string supplier_id;
  support::Money remaining;
};
std::optional<CreditState> find_credit(db::Connection& conn, const std::string& credit_id);

// Opens a credit of `amount` (already spent when it is at most 0.009).
void insert_credit(db::Connection& conn, const std::string& id, const std::string& supplier_id,
                   const std::string& return_number, support::Money amount);
void insert_credit_application(db::Connection& conn, const std::string& id,
                               const std::string& credit_id, const std::string& purchase_id,
                               support::Money amount, const std::optional<std::string>& settled_by);
void insert_credit_refund(db::Connection& conn, const std::string& id, const std::string& credit_id,
                          support::Money amount, const std::optional<std::string>& notes,
                          const std::optional<std::string>& settled_by);
// Takes the amount off the stored remainder in one statement, in whole millionths; the status
// becomes `status_when_spent` once at most 0.009 remains, else 'partially_used'.
void spend_credit(db::Connection& conn, const std::string& credit_id, support::Money amount,
                  const char* status_when_spent);

struct NewReturnLine {
  std::string id;
  std::string batch_id;
  std::int64_t quantity = 0;
  double unit_cost = 0;
  double gst_percent = 0;
  support::Money line_total;
};

void insert_purchase_return(db::Connection& conn, const std::string& id,
                            const std::string& return_number, const std::string& purchase_id,
                            const std::optional<std::string>& remarks, support::Money total_value,
                            const std::optional<std::string>& created_by);
void insert_purchase_return_line(db::Connection& conn, const std::string& return_id,
                                 const NewReturnLine& line);

}  // namespace kalvix::store
