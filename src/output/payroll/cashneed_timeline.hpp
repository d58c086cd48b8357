// What will take money soon, as one dated list: the next payrolls of every pay group with the
// cash each needs by payday, and the tax payments still to make, late ones flagged. Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "output/payroll/cashneed.hpp"
#include "output/taxpay/obligation.hpp"
#include "store/db.hpp"

namespace tw::cashneed {

// The money of one payroll: cash by payday, taxes and deductions sent later, gross pay.
using Amounts = Totals;

// One coming payroll: a draft already started, or one not created yet.
struct Upcoming {
    std::string pay_date, period_start, period_end;
    std::string group; // the pay group's name when the company has pay groups, else ""
    std::optional<std::int64_t> run_id;
    std::string kind; // "draft" (calculated), "draft_estimate" or "estimate"
    Amounts amounts;
    std::string base_pay_date; // the group's latest finished regular payroll it is estimated from
};

struct TimelineItem {
    std::string date, what;
    double amount = 0.0;
    std::string kind; // "payroll" or "tax"
    bool estimate = false, overdue = false;
    std::string note;
    std::optional<std::int64_t> run_id; // payroll items
    std::string tax_kind, period_key;   // tax items
};

// The next `n` regular payrolls of every pay group with active employees (drafts first, then
// estimates after the group's latest payroll), in pay-date order, and before them every pay date
// before `today` (less than 400 days before) for which no payroll was made, each a payday someone
// is owed. A group without a finished regular payroll has nothing to estimate from and is left
// out; the demo company is never late.
std::vector<Upcoming> upcoming_payrolls(db::Connection& conn, const db::Row& company,
                                        dates::Date today, int n = 3);

// The upcoming payrolls and the tax payments of `obligations` (records with `status`,
// `remaining`, `due_date`, `period_label`, `kind_label`, `kind`, `period_key`; a `remaining` that
// is present but no finite number throws std::invalid_argument) still to make:
// overdue ones (less than 400 days late) and those due within `horizon_days`; sorted by date,
// a payroll before a tax payment of the same day.
std::vector<TimelineItem> timeline(db::Connection& conn, const db::Row& company, dates::Date today,
                                   const nlohmann::ordered_json& obligations, int n = 3,
                                   int horizon_days = 45);

// The same from the tax payments as worked out (taxpay::obligations), read as they are; a
// `remaining` that is no finite number throws std::invalid_argument.
std::vector<TimelineItem> timeline(db::Connection& conn, const db::Row& company, dates::Date today,
                                   const std::vector<taxpay::Obligation>& obligations, int n = 3,
                                   int horizon_days = 45);

} // namespace tw::cashneed
