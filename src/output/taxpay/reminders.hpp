// Three look-ups over a year's tax payments, each worked out afresh from the payrolls and the
// payment log: one payment by its kind and period, the payments overdue or due soon, and the note
// when the lookback makes the company semiweekly while Company Setup still says monthly.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

// The settled payment of that kind and period key ("2026-03", "2026-Q1", ...), or none; a key
// that doesn't start with a four-digit year finds none. `today` defaults to the computer's date.
std::optional<Obligation> find(db::Connection& conn, const db::Row& company,
                               const std::string& kind, const std::string& period_key,
                               std::optional<dates::Date> today = {});

// Of a settled list, those overdue or due soon whose due date is less than 400 days before
// `today`, in the list's order.
std::vector<Obligation> keep_reminders(const std::vector<Obligation>& list, dates::Date today);

// Last year's reminders, then this year's.
std::vector<Obligation> reminders(db::Connection& conn, const db::Row& company,
                                  std::optional<dates::Date> today = {});

// "Treated as a semiweekly depositor for 2026: your lookback period (July 1, 2024 to June 30,
// 2025) totals $62,345.50, over $50,000 (IRS Pub 15, section 11). Company Setup still says
// monthly; change it there to match."
std::string lookback_note(int year, double total, double threshold);
// That note when the lookback makes `year` semiweekly against the setting; none otherwise.
std::optional<std::string> lookback_warning(db::Connection& conn, const db::Row& company, int year);
// The same from the Schedule a view already holds for the year's obligations.
std::optional<std::string> lookback_warning(Schedule& schedule, int year);

} // namespace tw::taxpay
