// Settling a year's tax obligations against the payment log: what was paid toward each, when,
// under which confirmations, what is still owed, whether the old payroll program already paid
// the period, and a status word for the pages and reminders. Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/taxpay/obligation.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

// The confirmation shown for a tax period the old payroll program paid.
extern const char* const OUTSIDE_NOTE;

// The days a payment's period key covers, first and last as YYYY-MM-DD: a payday
// ("2026-03-06", as text, not checked to be a real day), a month ("2026-03", also "2026-03-nd"),
// a quarter ("2026-Q1"), a year ("2026"). Any other key covers nothing.
std::optional<std::pair<std::string, std::string>> key_range(std::string_view key);

// The days a payment of `kind` paid for, and for a city's tax the city ("2026-03-Detroit").
struct PaidPeriod {
    std::string first, last; // YYYY-MM-DD
    std::string city;        // empty for every other kind
};
std::optional<PaidPeriod> paid_period(std::string_view kind, std::string_view key);

// Fills the settled fields of every obligation of one year's list from the payment log of the
// employer's companies. A payment counts toward the obligation of its own kind and period key;
// one whose key matches none (the periods were cut otherwise when it was paid) fills the
// obligations of its kind (and city) whose period holds its days or lies inside them, in date
// order, the last of them taking any surplus.
void settle(db::Connection& conn, const db::Row& company, std::vector<Obligation>& items);

} // namespace tw::taxpay
