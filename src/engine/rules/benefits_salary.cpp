/*
 * Figures the pay of a non-exempt salary one workweek at a time and holds an exempt salary against
 * a weekly minimum. salary_nonexempt turns the salary per period into a weekly one, then walks the
 * weeks, adding straight time and premium at eight places to sums that are rounded to cents only
 * after the loop. Each week also leaves a record and, when it has pay beyond the salary, a text
 * line. The lists in SalaryWeeks are matched to the hours by index, so they must follow the same
 * week order. No state outlives a call.
 */
#include "engine/rules/benefits_salary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"

namespace tw::benefits {
namespace {

using json = nlohmann::ordered_json;
using rounding::r2;
using rounding::r4;

// A figure of the employee, empty as 0; one that is no finite number is refused.
double column_number(const db::Row& row, std::string_view column) {
    const double x = row.has(column) ? numbers::number_or_zero(db::value_json(row[column])) : 0.0;
    // A NaN or infinity let through here would spread into each rate and sum figured from it.
    if (!std::isfinite(x))
        throw std::invalid_argument(std::string(column) + " is not a number");
    return x;
}

// The regular rates and prorated hours keep the plain binary rounding they were always shown
// with, not the money rounding.
double binary_round(double x, int places) {
    return rounding::half_even_on_binary(x, places);
}

std::string g_text(double x) {
    // "%g" keeps six significant digits and drops trailing zeros, so 32.50 reads 32.5 and 40.00
    // reads 40.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

} // namespace

json SalaryNonexempt::to_json() const {
    json w = json::array();
    // A week without a start is written as null instead of being left out, so the records all have
    // the same keys.
    for (const auto& s : weeks)
        w.push_back(json{{"week", s.week ? json(*s.week) : json(nullptr)},
                         {"hours", s.hours},
                         {"ot_hours", s.ot_hours},
                         {"ot_premium", s.ot_premium},
                         {"regular_rate", s.regular_rate},
                         {"coverage", s.coverage}});
    return json{{"salary", salary},
                {"weekly", weekly},
                {"regular_rate", regular_rate},
                {"extra_straight", extra_straight},
                {"ot_premium", ot_premium},
                {"ot_hours", ot_hours},
                {"method", method},
                {"fixed", fixed},
                {"lines", lines},
                {"weeks", std::move(w)}};
}

SalaryNonexempt salary_nonexempt(const db::Row& emp, const std::vector<double>& weeks, int periods,
                                 bool bonus_run, double multiplier, double threshold,
                                 const SalaryWeeks& more) {
    SalaryNonexempt out;
    // A bonus run pays no salary, so the rates and premiums below come out 0 while the overtime
    // hours are still counted. The salary column is not even read then.
    const double full = bonus_run ? 0.0 : r2(column_number(emp, "salary_per_period"));
    // 2000.00 over 26 periods gives 2000 x 26 / 52 = 1000.00 a week.
    const double weekly = full * periods / 52.0;
    // A prorated salary replaces only the reported one. The rates still start from the full
    // salary, and a part week is handled by its coverage.
    out.salary = more.salary && !bonus_run ? r2(*more.salary) : full;
    out.method = emp.has("salary_method") ? db::value_text(emp["salary_method"]) : "";
    // Only "fww" is told apart below; any other text is figured as a salary for fixed hours.
    if (out.method.empty())
        out.method = "fixed";
    out.fixed = column_number(emp, "salary_hours_week");
    // The fixed hours divide the weekly salary, so 0 or an empty column has to become 40 first.
    if (out.fixed == 0.0)
        out.fixed = 40.0;
    const double fixed = out.fixed;
    double extra = 0.0, prem_total = 0.0, ot_total = 0.0;
    for (std::size_t i = 0; i < weeks.size(); ++i) {
        const double w = weeks[i];
        const double before = i < more.prior_hours.size() ? more.prior_hours[i] : 0.0;
        const std::string label = i < more.week_starts.size() ? "Workweek of " + more.week_starts[i]
                                                              : fmt::format("Week {}", i + 1);
        const double total = before + w;
        double c = 1.0;
        if (i < more.coverage.size() && more.coverage[i])
            c = std::clamp(*more.coverage[i], 0.0, 1.0);
        const double fixed_w = fixed * c;
        const double weekly_w = weekly * c;
        // Only the hours this check adds past the threshold count. With a threshold of 40, 30
        // prior hours and 15 now give 5 - 0 = 5; 42 prior and 8 now give 10 - 2 = 8.
        const double past = std::max(0.0, total - threshold) - std::max(0.0, before - threshold);
        double ot_here = past;
        // The owed figure can lower the overtime of this check but never raise it above the hours
        // past the threshold.
        if (i < more.owed_ot.size() && more.owed_ot[i])
            ot_here = std::clamp(*more.owed_ot[i], 0.0, past);
        // overtime the week's other checks already paid is no hour over the fixed ones here
        const double over_fixed_here =
            std::max(0.0, std::max(0.0, total - fixed_w) - std::max(0.0, before - fixed_w) -
                              (past - ot_here));
        // With 35 fixed hours and 45 worked, 10 hours are over the fixed ones and 5 past a
        // threshold of 40. If only 2 of those 5 are still owed, the other 3 come off and 7 hours
        // remain for straight time.
        double rr = 0.0, prem = 0.0;
        if (out.method == "fww") {
            // The rate falls as the hours rise: 1000.00 over 50 hours is 20.00, and 10 overtime
            // hours at half of it add 100.00. A week without hours takes 0, which avoids dividing
            // by 0.
            rr = total == 0.0 ? 0.0 : weekly_w / total;
            // half the regular rate (the week's salary over its hours) for each overtime hour,
            // exact at eight places for the one rounding of the sums
            prem = total == 0.0
                       ? 0.0
                       : rounding::exact(8, {0.5, full, static_cast<double>(periods), c, ot_here},
                                         {52.0, total});
            prem_total += prem;
            if (ot_here > 0)
                out.lines.push_back(fmt::format(
                    "{}: {} / {:.2f} hrs = regular rate ${:.4f}; {:.2f} hrs over 40 x half "
                    "= {}",
                    label, money::dollars(weekly_w), total, rr, ot_here, money::dollars(prem)));
        } else {
            // Both figures are for a full week, because coverage would shrink salary and hours
            // alike and leave the rate unchanged.
            rr = weekly / fixed;
            const double st = rounding::exact(
                8, {full, static_cast<double>(periods), over_fixed_here}, {52.0, fixed});
            // The multiplier loses 1 because the hour itself is already paid, by the straight time
            // above or by the salary. At 1000.00 for 40 fixed hours and 45 worked, the rate is
            // 25.00, straight time 125.00 and premium 0.5 x 25 x 5 = 62.50.
            prem = rounding::exact(8, {multiplier - 1, full, static_cast<double>(periods), ot_here},
                                   {52.0, fixed});
            extra += st;
            prem_total += prem;
            if (over_fixed_here > 0 || ot_here > 0) {
                // Coverage of 0.6 on 40 fixed hours puts "24 (prorated)" in the line, so the
                // reader sees which limit the hours were held against.
                const std::string word =
                    c >= 1.0 ? "fixed" : g_text(binary_round(fixed_w, 2)) + " (prorated)";
                out.lines.push_back(fmt::format(
                    "{}: regular rate {} / {:.2f} hrs = ${:.4f}; {:.2f} hrs over the {} "
                    "hours = {}; {:.2f} hrs over 40 x half = {}",
                    label, money::dollars(weekly), fixed, rr, over_fixed_here, word,
                    money::dollars(st), ot_here, money::dollars(prem)));
            }
        }
        ot_total += ot_here;
        SalaryWeek rec;
        if (i < more.week_starts.size())
            rec.week = more.week_starts[i];
        rec.hours = w;
        // The record is rounded for itself, while the running sums take the unrounded values. Two
        // premiums of 10.004 are recorded as 10.00 each but total 20.01, so the totals must not be
        // rebuilt from the records.
        rec.ot_hours = r4(ot_here);
        rec.ot_premium = rounding::exact(2, {prem});
        rec.regular_rate = binary_round(rr, 4);
        rec.coverage = c;
        out.weeks.push_back(std::move(rec));
    }
    // The overall rate is over the fixed hours under either method; the rates of a fluctuating
    // workweek are found only in the week records.
    const double rr_fixed = fixed == 0.0 ? 0.0 : weekly / fixed;
    out.weekly = rounding::r2_share(full, periods, 52.0);
    out.regular_rate = binary_round(rr_fixed, 4);
    // the sums of parts exact at eight places, taken on their first nine
    out.extra_straight = rounding::exact(2, {extra});
    out.ot_premium = rounding::exact(2, {prem_total});
    out.ot_hours = r4(ot_total);
    return out;
}

std::optional<std::string> exempt_salary_warning(const json& tt, const db::Row& company,
                                                 double salary_per_period, int periods) {
    double floor = 0.0;
    if (tt.is_object() && tt.contains("min_wage") && tt["min_wage"].is_object() &&
        tt["min_wage"].contains("exempt_salary_weekly"))
        floor = numbers::number_or_zero(tt["min_wage"]["exempt_salary_weekly"]);
    // A floor of 0 stands for a tax table without the figure, so there is nothing to compare.
    if (floor == 0.0)
        return std::nullopt;
    // Only a value that reads as a number with whole part 0 turns the check off. A missing, null
    // or unreadable setting leaves it on.
    if (company.has("min_wage_check") && !company.is_null("min_wage_check")) {
        const std::string v = text::strip(db::value_text(company["min_wage_check"]));
        const auto n = numbers::read_float(v);
        if (n && static_cast<long long>(*n) == 0)
            return std::nullopt;
    }
    // The comparison is made in cents, on the same figure the warning prints: 1300.00 over 26
    // periods is 650.00 a week.
    const double week = rounding::r2_share(salary_per_period, periods, 52.0);
    if (week > 0 && week < floor)
        return fmt::format("Salaried exempt: {} a week is below the {} a week salary "
                           "needed for the overtime exemption (29 CFR 541.600). Pay overtime "
                           "(choose Salary, non-exempt) or raise the salary.",
                           money::dollars(week), money::dollars(floor));
    return std::nullopt;
}

} // namespace tw::benefits
