// How much of each overpayment one check takes back, within Michigan's Payment of Wages Act:
// at most 15% of the check's own gross pay (or the consented amount a check, once past the
// 6-month deadline), never so much that pay for the hours worked falls below minimum wage,
// after every other deduction, and nothing from a check a court order withholds from. Oldest
// overpaid check first; a note says why a deduction was limited. Reads no database.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/corrections/carried.hpp"
#include "store/db.hpp"

namespace tw::corrections {

// The figures of the check as figured without any repayment.
struct CheckFigures {
    double gross = 0, corr_pay = 0;
    double reg_hours = 0, ot_hours = 0;
    double sick_pay = 0, vac_pay = 0, holiday_pay = 0;
    double tips_cash = 0, tips_charged = 0, tip_topup = 0;
    double net = 0, reimburse = 0;
    bool garnished = false; // a court order withholds money on the check
    std::string pay_type;   // "salary_exempt" is tested against full-time hours
    int periods = 0;        // pay periods a year; 0: 52
};

// One repayment deduction.
struct PlanEntry {
    std::int64_t op = 0;
    std::string ref;
    double amount = 0; // positive, to cents
    double balance_left = 0;
    std::string why; // the limit that set it: "balance", "room", "pct" or "consent"
    double premium_share = 0;
};

// The repayments of the check; the notes go on `corr`.
std::vector<PlanEntry> plan_recovery(const nlohmann::ordered_json& tt, const db::Row& emp,
                                     std::string_view pay_date, const CheckFigures& check,
                                     Carried& corr);

} // namespace tw::corrections
