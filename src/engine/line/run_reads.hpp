// What figuring a whole payroll reads once for all of its lines instead of once for each: the
// year-to-date sums, the sick and vacation tallies, the court orders, who owes tip tax, the days
// other pay groups paid, the company's unemployment rate and the wages repaid outside payroll
// earlier in the year. Read inside the figuring's write transaction, so nothing changes them
// before the last line is figured; a line's steps read their part of it and ask the database
// only for what it doesn't hold.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/ytd.hpp"
#include "engine/corrections/cash_wages.hpp"
#include "engine/leave/balances.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/line/paid_elsewhere.hpp"
#include "store/db.hpp"

namespace tw::engine {

struct RunReads {
    std::int64_t run_id = 0;
    std::string pay_date;
    YtdForRun ytd;               // the year-to-date step's fields ("ss" with them)
    YtdForRun limits_ytd;        // what the yearly limits count (benefits::limit_ytd_columns)
    LeaveTallies sick, vacation; // as of the pay date, this payroll left out
    std::map<std::int64_t, db::Rows> garnish_orders; // active on the pay date, by employee
    std::set<std::int64_t> tip_tax_holders;          // nobody else owes earlier tip tax
    std::set<std::int64_t> timebank_holders;         // everybody else's time bank is empty
    std::set<std::int64_t> correction_holders;       // nobody else has an open correction to carry
    PreviousCaps previous_caps; // the sick usage caps of the year's last finished paychecks
    // The days of the period another pay group's finished payrolls paid, by employee.
    std::map<std::int64_t, PaidElsewhere> paid_elsewhere;
    // The company's stored Michigan unemployment rate for the pay date's year; none: it has
    // none stored, and the company's own figure answers.
    std::int64_t suta_company_id = 0;
    std::optional<double> suta_rate;
    // The employees with hours worked on one of the payroll's holidays (its holiday rows of kind
    // 'worked'); none for a line figured on its own (it reads its own rows).
    std::optional<std::set<std::int64_t>> holiday_workers;
    // The same-year repayments outside payroll of company `cash_company_id` from the pay date's
    // January 1 through the pay date (corrections::same_year_cash), by employee; none: not read,
    // each line reads its own.
    std::int64_t cash_company_id = 0;
    std::optional<std::map<std::int64_t, std::vector<corrections::CashWages>>> repaid_cash;

    // The employee's repayments when these were read for that company and pay date (empty for
    // one who repaid nothing); nullptr when the line must read them itself.
    const std::vector<corrections::CashWages>* repaid_cash_of(std::int64_t company_id,
                                                              std::int64_t employee_id,
                                                              const std::string& date) const;

    // The employee's days paid by another pay group; nullptr when none were.
    const PaidElsewhere* paid_elsewhere_of(std::int64_t employee_id) const {
        const auto found = paid_elsewhere.find(employee_id);
        return found == paid_elsewhere.end() ? nullptr : &found->second;
    }

    // The unemployment rate as db::suta_rate_for answers it for the line's company.
    double suta_rate_for(db::Connection& conn, const db::Row& company, const db::Value& year) const;
};

// Reads what every line of payroll `run` (its payroll_runs row) asks for, for the company of
// its pay group (`company`).
RunReads read_run(db::Connection& conn, const db::Row& run, const db::Row& company);

// What one line of payroll `run` asks for, read for employee `employee_id` alone in the same
// shape, for a line figured on its own: each is read once for the line instead of once a step
// and round. The sick usage caps are not read here: the step reads them.
RunReads read_line(db::Connection& conn, const db::Row& run, const db::Row& company,
                   std::int64_t employee_id);

} // namespace tw::engine
