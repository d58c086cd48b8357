// The payment log, where the user records each tax payment made outside the program, and the
// ACH marks that say which obligations already went into a live tax ACH file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

// How long an identical entry counts as the same payment sent twice (a double click, a form
// sent again) rather than a second payment.
constexpr int REPEAT_MINUTES = 10;

// A box of the payment form, and a sentence refusing what was typed in it.
enum class PaymentBox { paid_date, amount, method };
using PaymentBoxRefusal = RefusedBox<PaymentBox>;
// A payment refused for what its boxes hold: every box refused, in the form's order.
using PaymentRefused = BoxesRefused<PaymentBox>;

// The payment form's Amount paid, as every box of dollars is read: at most one check's worth.
inline constexpr double MOST_PAYMENT = 99'999'999.99;

// Records one payment toward the obligation `o` (of the year's list) for the company, and
// commits. An empty amount is what the obligation still owes, worked out afresh from the log.
// A box refused is PaymentRefused naming every such box ("Paid date must be a date written
// MM/DD/YYYY or YYYY-MM-DD, ...", a paid date after `today` or before January 1 of the tax's year,
// an amount the one box reader refuses, one above what is still owed (the sentence names that),
// "Pick how it was paid."); the same payment recorded again within REPEAT_MINUTES is tw::UserError.
// Then nothing is stored. The reading of the log and the insert are one transaction, so two
// requests at once record one payment, and two halves typed at once can't together pay more than is
// owed.
void log_payment(db::Connection& conn, std::int64_t company_id, const Obligation& o,
                 std::string_view method, std::string_view paid_date,
                 const std::optional<std::string>& confirmation,
                 const std::optional<std::string>& amount, const std::optional<std::string>& note,
                 dates::Date today);

// The method a payment logged as an earlier payroll provider's carries: it is no way the user
// pays, so the payment form never offers it.
inline constexpr const char* EARLIER_PROVIDER = "earlier";

// What was typed in the form that records an earlier provider's payment, read: each box's value
// or the sentence that refuses it (empty when it was read).
struct EarlierTyped {
    std::optional<double> amount;         // dollars and cents, more than 0
    std::optional<dates::Date> paid_date; // none when the box was left empty
    std::string amount_refused, date_refused;
    bool read() const { return amount_refused.empty() && date_refused.empty(); }
};
// Reads the amount typed for `o` (required: dollars and cents, more than 0) and checks the paid
// date the page read from its box (none when it was left empty): a day from January 1 of the
// tax's year through `today`.
EarlierTyped read_earlier(const Obligation& o, std::string_view amount,
                          const std::optional<dates::Date>& paid_date, dates::Date today);

// Whether an earlier provider's payment toward `o` can be recorded here: a UIA payment whose
// quarter holds pay before this program (old-program checks kept as past payrolls included) of
// a company of the employer, and holds the program's own paychecks too (a quarter wholly the
// earlier provider's owes nothing here).
bool takes_earlier_payment(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                           const Obligation& o);
// The sentence that refuses an earlier provider's payment toward a payment that takes none.
std::string takes_no_earlier_payment(const Obligation& o);

// Records in the payment log what an earlier payroll provider paid toward the UIA payment `o` of
// a quarter that holds pay before this program: a tax paid with the quarter's report, which the
// returns of the other taxes (Form 941 and 940 deposits, Michigan withholding) take from pay
// before this program instead. Refused with tw::UserError, nothing stored: another kind, a
// quarter without pay before this program, or an amount above what the payment still owes
// (worked out under the write lock, so two posts at once can't together pay more). Runs as one
// transaction, a savepoint inside the caller's.
void log_earlier_payment(db::Connection& conn, std::int64_t company_id, const Obligation& o,
                         double amount, const std::optional<dates::Date>& paid_date);

// Every logged payment of the companies, every column, the latest paid date first (then the
// latest recorded); rows without a paid date last.
db::Rows payment_log(db::Connection& conn, const std::vector<std::int64_t>& company_ids);

// The mark of an obligation in a tax ACH file's list: "941|2026-03".
std::string ach_mark_key(const Obligation& o);

// The marks list stored with a live tax ACH file: a JSON array of the payments' marks in the
// file's order, as `["941|2026-03", "mi_wh|2026-Q1"]`. The effective dates are not kept.
std::string ach_items_json(const std::vector<std::pair<Obligation, std::string>>& items);

// Mark to the creation time (UTC, as the database stamps it) of the latest live tax ACH file of
// the companies holding it. A file whose list is unreadable is passed over.
std::map<std::string, std::string> ach_marks(db::Connection& conn,
                                             const std::vector<std::int64_t>& company_ids);

} // namespace tw::taxpay
