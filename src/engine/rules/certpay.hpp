// Prevailing-wage pay on certified (Davis-Bacon) jobs: what a paycheck owes for the job hours of
// its pay period beyond the worker's own rate, and the cash owed in place of fringe benefits the
// fringe plans do not cover. Reads only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "store/db.hpp"
#include "timekeeping/certified/records.hpp"

namespace tw::certpay {

using json = nlohmann::ordered_json;

// The worker's own hourly rate (an empty rate is 0); nothing for a worker not paid by the hour.
std::optional<double> own_rate(const db::Row& emp);

// What one job classification's hours must be paid.
struct RowPay {
    double rate_st = 0, rate_ot = 0, cash_hr = 0, fringe_credit = 0, cash = 0, gross = 0,
           pw_pay = 0, pw_cash = 0;
    // The eight fields in their order, as the paycheck's detail keeps them.
    json to_json() const;
};

// The pay of `st` straight-time and `ot` overtime hours in a classification of basic rate `base`
// and fringe `fringe` an hour, for a worker of own rate `own` credited `credit` an hour by plans.
RowPay row_pay(double base, double fringe, std::optional<double> own, double credit, double st,
               double ot);

// What one paycheck owes for the job hours from `start` to `end` (ISO dates, both included).
struct RequiredPay {
    double pw_pay = 0, pw_cash = 0, hours = 0;
    json rows = json::array(); // one record per job and classification
    bool salaried = false;     // job hours, but no own rate: nothing was figured
};

RequiredPay required_pay(db::Connection& conn, const db::Row& company, const db::Row& emp,
                         std::string_view start, std::string_view end);

} // namespace tw::certpay
