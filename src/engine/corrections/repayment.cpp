#include "engine/corrections/repayment.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "engine/rules/benefits.hpp"
#include "store/row_numbers.hpp"

namespace tw::corrections {

using rounding::r2;

namespace {

// A salaried exempt employee's full-time hours a year, for the minimum-wage test of a check
// that records no hours.
constexpr double FULL_TIME_HOURS = 2080.0;
// An overtime hour's weight in the minimum-wage test.
constexpr double OT_WEIGHT = 1.5;

// What the hours worked must keep at minimum wage, rounded up to the cent: the room above it is
// then what the law allows or less, never the half cent more that rounding the room half up
// would take (76.5 hours at 13.73 is 1,050.345: the check keeps 1,050.35).
double minimum_pay(double rate, double hours) {
    return std::ceil(rounding::r4_times(rate, hours) * 100.0 - 1e-6) / 100.0;
}

} // namespace

std::vector<PlanEntry> plan_recovery(const nlohmann::ordered_json& tt, const db::Row& emp,
                                     std::string_view pay_date, const CheckFigures& check,
                                     Carried& corr) {
    std::vector<PlanEntry> plan;
    if (check.garnished) {
        corr.notes.push_back("Overpayment repayment not taken on this check: it has a court order "
                             "(garnishment), and the repayment must come after it. Record a cash "
                             "repayment, or ask your accountant.");
        return plan;
    }
    const double earned = r2(check.gross - check.corr_pay);
    const double cap15 = rounding::r2_times(MAX_PCT, earned);
    double reg = check.reg_hours;
    const double ot = check.ot_hours;
    if (check.pay_type == "salary_exempt" && reg + ot <= 0)
        reg = FULL_TIME_HOURS / (check.periods > 0 ? check.periods : 52);
    const double min_rate = benefits::required_rate(tt, db::column_text(emp, "min_wage_class"),
                                                    db::column_text(emp, "birth_date"),
                                                    db::column_text(emp, "hire_date"), pay_date)
                                .cash;
    const double worked_pay = earned - check.sick_pay - check.vac_pay - check.holiday_pay -
                              check.tips_cash - check.tips_charged - check.tip_topup;
    const double room_mw = r2(worked_pay - minimum_pay(min_rate, reg + OT_WEIGHT * ot));
    const double net_pay = check.net - check.reimburse;
    const double whole_room = r2(std::max(0.0, std::min(room_mw, net_pay)));
    double room = whole_room;
    double left15 = cap15;

    for (const auto& e : corr.overpayments) {
        struct Candidate {
            const char* why;
            double value;
        };
        std::array<Candidate, 3> candidates{
            {{"balance", e.balance},
             {"room", room},
             {e.limit ? "consent" : "pct", e.limit ? *e.limit : left15}}};
        // The smallest wins; of equal ones, the earlier.
        Candidate best = candidates[0];
        for (std::size_t i = 1; i < candidates.size(); ++i)
            if (candidates[i].value < best.value)
                best = candidates[i];
        const double amount = r2(std::max(0.0, best.value));
        if (amount > 0.004) {
            room = r2(room - amount);
            if (!e.limit)
                left15 = r2(left15 - amount);
            plan.push_back(PlanEntry{e.op.id, e.ref, amount, r2(e.balance - amount), best.why,
                                     premium_share(e.op, amount)});
        }
        const std::string why = best.why;
        if (why == "balance")
            continue;
        std::string limit;
        if (why == "pct")
            limit = "15% of this check's gross pay (" + money::dollars(cap15) + ")";
        else if (why == "consent")
            limit = "the " + money::dollars(e.limit.value_or(0.0)) +
                    " a check the employee consented to";
        else
            limit = "the pay above minimum wage for the hours worked and the net pay left after "
                    "the other deductions (" +
                    money::dollars(whole_room) + ")";
        corr.notes.push_back("Overpayment (" + e.ref + "): " + money::dollars(amount) +
                             " taken on this check, limited to " + limit + "; " +
                             money::dollars(e.balance - amount) +
                             " is carried forward to the next payroll.");
    }
    return plan;
}

} // namespace tw::corrections
