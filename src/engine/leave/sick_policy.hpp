// The company's earned-sick-time policy on a date: the caps of its employer size, the cap under
// which each year's hours carry into the next, accrue or frontload and how much, and the pay-stub
// note of the first paycheck under a new size. Reads only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/leave/balances.hpp"
#include "engine/leave/esta.hpp"
#include "store/db.hpp"

namespace tw::engine {

// Everything a sick-time calculation needs to know of the company's policy on one date.
struct SickPolicy {
    bool small_employer = true;
    TableFigure usage_cap;     // sick hours an employee may use in a year
    TableFigure carryover_cap; // 0 when the company frontloads the legal minimum
    std::optional<EstaStatus> size;
    CarryCapsByYear carryover_caps; // the fallback is the cap of the size now
    std::string midyear_mode;       // "full" or "prorate"
    std::string prorate_method;     // "days" or "months"
    std::string method;             // "accrue" or "frontload"
    double frontload_hours = 0;     // granted on an employee's first paycheck of a year
    bool small_frontload = false;
    std::optional<double> accrual_rate; // none: the legal minimum
    double min_rate = 0;                // the legal minimum accrual rate
    std::string frontload_note;         // why the frontload was raised, or empty
};

// The policy on `as_of` (absent: today); `tt` is the tax-table document in force then. A table
// without its sick figures, or a frontload or rate stored as something other than a number,
// reaches the caller.
SickPolicy sick_policy(db::Connection& conn, const db::Row& company,
                       const nlohmann::ordered_json& tt, std::optional<Date> as_of = std::nullopt);

// The carryover cap into each year around the status's year: the large cap into a year after a
// large year, into a large year, and into the years ahead while large now.
CarryCapsByYear sick_carry_caps(db::Connection& conn, const db::Row& company,
                                const nlohmann::ordered_json& tt, const EstaStatus& status);

// The usage cap stored on each included employee's previous finished paycheck of the year
// before payroll `run_id` (none: no such paycheck, or no cap on it), read for all at once.
struct PreviousCaps {
    std::int64_t run_id = 0;
    std::string pay_date;
    std::map<std::int64_t, std::optional<double>> by_employee;
};
PreviousCaps previous_caps_for_run(db::Connection& conn, std::int64_t run_id,
                                   const std::string& pay_date);

// The pay-stub line explaining a change of employer size, or empty. `run_id` and `pay_date`
// (YYYY-MM-DD) name the payroll being figured; `frontload_topup` is true when this paycheck's
// frontload tops up a smaller one given earlier in the year.
std::string sick_size_note(db::Connection& conn, std::int64_t emp_id, std::int64_t run_id,
                           const std::string& pay_date, const SickPolicy& policy,
                           bool frontload_topup = false, const PreviousCaps* read = nullptr);

} // namespace tw::engine
