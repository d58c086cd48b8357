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
#include "output/taxpay/taxpay.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

// How long an identical entry counts as the same payment sent twice (a double click, a form
// sent again) rather than a second payment.
constexpr int REPEAT_MINUTES = 10;

// Records one payment toward the obligation `o` (of the year's list) for the company, and
// commits. An empty amount is what the obligation still owes, worked out afresh from the log.
// Bad input is refused with tw::UserError ("Paid date must look like 2026-10-15.", a paid date
// after `today` or before January 1 of the tax's year, "Amount must be more than 0.", an amount
// above what is still owed (the sentence names that), "Pick how it was paid.", an amount that is
// no number, or the same payment recorded again within REPEAT_MINUTES) and nothing is stored.
// The reading of the log and the insert are one transaction, so two requests at once record one
// payment, and two halves typed at once can't together pay more than is owed.
void log_payment(db::Connection& conn, std::int64_t company_id, const Obligation& o,
                 std::string_view method, std::string_view paid_date,
                 const std::optional<std::string>& confirmation,
                 const std::optional<std::string>& amount, const std::optional<std::string>& note,
                 dates::Date today);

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
