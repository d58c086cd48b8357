/*
 * Adds the premium for hours worked on holidays to the line's gross, less the part credited
 * against overtime premium. holiday_premium gathers the premium weeks, passing along the overtime
 * split of typed hours, and capped_premium limits the credit before gross changes. It reads the
 * weeks, overtime premium and gross already in LineState, so the gross pay step must come first,
 * and it adds to that gross, so it may run only once on each figuring of it.
 */
#include "engine/line/holiday_premium.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/line/leave_hours.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::engine {
namespace {

using rounding::r2;

using db::column_text;

// A copy of the run input whose `ot_weeks` is the given text (added when the row lacks it).
db::Row with_ot_weeks(const db::Row& inp, const std::string& text_value) {
    // The column list is copied because a name may be appended to it; the input row keeps its own.
    auto columns = std::make_shared<std::vector<std::string>>(inp.columns());
    std::vector<db::Value> values;
    bool found = false;
    for (std::size_t i = 0; i < inp.size(); ++i) {
        if ((*columns)[i] == "ot_weeks") {
            values.emplace_back(text_value);
            found = true;
        } else {
            values.push_back(inp[i]);
        }
    }
    if (!found) {
        // Name and value are appended together, so the two lists stay the same length.
        columns->push_back("ot_weeks");
        values.emplace_back(text_value);
    }
    return db::Row(std::move(columns), std::move(values));
}

double week_number(const json& row, const char* key) {
    return row.contains(key) ? numbers::number_or_zero(row[key]) : 0.0;
}

} // namespace

// Only the credit is capped, never the premium. For a salaried non-exempt employee with weekly
// credits of 30 and 20, where the first week owes 25 and the second has no entry, the weeks become
// 25 and 0; a line overtime premium of 18 then brings the total credit to 18.
HolidayPremium capped_premium(const holidays::PremiumResult& raw, bool salaried_nonexempt,
                              const std::vector<benefits::SalaryWeek>& sn_weeks,
                              double line_ot_premium) {
    HolidayPremium prem;
    prem.hours = raw.hours;
    prem.premium = raw.premium;
    prem.credit = raw.credit;
    prem.noncreditable = raw.noncreditable;
    prem.detail = raw.detail;
    if (salaried_nonexempt && !prem.detail.empty()) {
        double sum = 0.0;
        for (auto& d : prem.detail) {
            const std::string week = d.contains("week") ? d["week"].get<std::string>() : "";
            double owed = 0.0;
            // A week without a matching salaried entry keeps owed at 0, so it gets no credit.
            for (const auto& w : sn_weeks)
                if (w.week && *w.week == week) {
                    owed = w.ot_premium;
                    break;
                }
            // holiday premium figures round on the binary value, ties to even
            d["credit"] =
                rounding::half_even_on_binary(std::min(week_number(d, "credit"), owed), 2);
            sum += d["credit"].get<double>();
        }
        prem.credit = rounding::half_even_on_binary(sum, 2);
    }
    // This last cap lowers the total alone, so the credits in detail can add up to more than
    // prem.credit.
    prem.credit = std::min(prem.credit, line_ot_premium);
    return prem;
}

void holiday_premium(const LineArgs& a, const RoundArgs&, LineState& st) {
    // Cleared before the early returns, so a line without a premium doesn't keep one from an
    // earlier round.
    st.prem = HolidayPremium{};
    if (st.pay_type == holidays::SALARY_EXEMPT || st.bonus_run)
        return;
    // The payroll's figuring read who worked one of its holidays: nobody else has a premium.
    if (a.reads && a.reads->holiday_workers && a.run.has("id") &&
        a.reads->run_id == a.run.integer("id") && st.inp.has("employee_id") &&
        !a.reads->holiday_workers->count(st.inp.integer("employee_id")))
        return;
    // the input row is wide: copied only to carry the typed hours' workweek overtime
    std::optional<db::Row> with_split;
    // Turns the list of typed weeks into an object of overtime hours keyed by week; a week without
    // an overtime figure counts as 0.
    if (st.typed_ot && st.typed_ot->is_object() && st.typed_ot->contains("weeks")) {
        json split = json::object();
        for (const auto& w : (*st.typed_ot)["weeks"])
            if (w.contains("week"))
                split[w["week"].get<std::string>()] = w.contains("ot") ? w["ot"] : json(0.0);
        with_split = with_ot_weeks(st.inp, split.dump());
    }
    const db::Row& prem_inp = with_split ? *with_split : st.inp.row();
    const auto pw = holidays::run_premium_weeks(a.conn, a.company, a.run, prem_inp, st.weeks,
                                                st.ot.weekly_threshold_hours);
    if (pw.empty())
        return;
    std::string method = column_text(a.company, "hol_credit_method");
    if (method.empty())
        method = "hours";
    const double rate = line_figure(st.emp, "hourly_rate");
    st.prem = capped_premium(holidays::premium_pay(rate, pw, method, st.ot.multiplier), st.sal_ne,
                             st.sn_weeks, st.gp.ot_premium);
    // The credit comes off because gross already holds the overtime premium: 800 gross with a
    // premium of 60 and a credit of 25 becomes 835.
    st.gp.gross = r2(st.gp.gross + st.prem.premium - st.prem.credit);
    double worked = 0.0;
    for (double h : st.weeks)
        worked += h;
    // The small margin absorbs floating-point error in the summed weeks. The line only warns here;
    // the premium stays in gross.
    if (st.prem.hours > worked + 0.000001)
        st.warnings.push_back(
            fmt::format("Hours worked on holidays ({:.2f}) are more than the hours "
                        "worked entered ({:.2f}): holiday hours worked are part "
                        "of the hours worked.",
                        st.prem.hours, worked));
    if (st.prem.credit != 0.0)
        st.warnings.push_back(
            fmt::format("Holiday premium {}; {} of it covers overtime premium for the same hours "
                        "(credited, 29 CFR 778.203), so overtime isn't paid twice.",
                        money::dollars(st.prem.premium), money::dollars(st.prem.credit)));
}

} // namespace tw::engine
