// Prevailing wage pay on certified (Davis-Bacon) jobs: what the job hours of a pay period must
// be paid beyond the worker's own rate (the classification's basic rate for straight time, 1.5
// times it for overtime), and the cash owed in place of the classification's fringe benefits
// that the worker's plan credits don't meet. The paycheck adds both to gross as wages; the job
// hours themselves are paid by the payroll at the worker's own rate. Reads only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::certpay {

using json = nlohmann::ordered_json;

// The worker's own hourly rate: the hourly rate of a worker paid by the hour (an empty pay type
// is hourly, an empty rate is 0); nothing for a salaried worker.
std::optional<double> own_rate(const db::Row& emp);

// What one row's hours must be paid: one worker in one classification over a span of days.
struct RowPay {
    double rate_st = 0;       // the straight-time rate paid, to 4 places
    double rate_ot = 0;       // 1.5 times it, to 4 places
    double cash_hr = 0;       // cash in lieu of fringe benefits an hour, to 4 places, never below 0
    double fringe_credit = 0; // fringe benefits met by the plan credits (WH-347 column 6B)
    double cash = 0;          // cash in lieu of fringe benefits (column 6C)
    double gross = 0;         // what the hours earn at the row's rates, cash included (column 7A)
    double pw_pay = 0;        // what the hours must be paid beyond the own rate
    double pw_cash = 0;       // the cash the paycheck owes: `cash`
    // The eight fields in their order, as the paycheck's detail keeps them.
    json to_json() const;
};

// The pay of `st` straight-time and `ot` overtime hours in a classification of basic rate `base`
// and fringe benefits `fringe` an hour, for a worker of own rate `own` (nothing counts as 0)
// credited `credit` an hour by the fringe plans. The rate paid is the larger of the own and the
// basic rate, so an own rate above the basic rate counts toward the fringe benefits; credits
// beyond the fringe benefits only bring the cash to 0.
RowPay row_pay(double base, double fringe, std::optional<double> own, double credit, double st,
               double ot);

// A worker's hourly credit by plan id.
using Credits = std::map<std::int64_t, double>;

// What one paycheck owes for the worker's job hours from `start` to `end` (both included), over
// every job of the company, finished ones too. A fresh record for every call.
struct RequiredPay {
    double pw_pay = 0;  // prevailing wage pay, cents
    double pw_cash = 0; // cash in lieu of fringe benefits, cents
    double hours = 0;   // the job hours, straight time and overtime, to 2 places
    // One record per job and classification: the eight RowPay fields, then `project`, `cls`
    // and the period's `st` and `ot` as stored.
    json rows = json::array();
    bool salaried = false; // job hours but no own rate: nothing was figured
    // The worker's hourly credit by plan id that the rows were figured with: the paycheck keeps
    // them, so its week is reported later with the credits it paid, not today's.
    Credits credits;
};

// The credits as a paycheck's detail keeps them (plan id as text: hourly credit), and read back
// from a stored detail: nothing when it kept none (a paycheck figured before paychecks kept
// them, or one without job hours) or what it holds is not a record of credits.
json credits_json(const Credits& credits);
std::optional<Credits> kept_credits(const json& detail);
inline constexpr const char* KEPT_CREDITS = "prevailing_credits";

// Reads the company's (its `id`) job hours of the employee (`id`, `pay_type`, `hourly_rate`),
// job by job and classification by classification in id order, with the worker's whole hourly
// credit under the plans in use applied to each (or the whole of `credits` when given).
// `start` and `end` are YYYY-MM-DD text.
RequiredPay required_pay(db::Connection& conn, const db::Row& company, const db::Row& emp,
                         std::string_view start, std::string_view end,
                         const Credits* credits = nullptr);
RequiredPay required_pay(db::Connection& conn, const db::Row& company, const db::Row& emp,
                         dates::Date start, dates::Date end);

} // namespace tw::certpay
