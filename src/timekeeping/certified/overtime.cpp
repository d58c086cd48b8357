#include "timekeeping/certified/overtime.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/decimal.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace tw::certpay {

bool rate_of_work_agreed(std::string_view agreed, std::string_view week_start) {
    const std::string on = text::strip(std::string(agreed));
    // both are YYYY-MM-DD, so text order is date order
    return on.size() == 10 && week_start.size() >= 10 && on <= week_start.substr(0, 10);
}

std::string overtime_rule(std::string_view agreed, std::string_view week_start) {
    if (rate_of_work_agreed(agreed, week_start))
        return fmt::format("overtime hours at 1.5 times the rate of the work done in them, as "
                           "agreed in advance on {} (29 CFR 778.419)",
                           text::strip(std::string(agreed)));
    return "overtime on the weighted average regular rate of all the week's work (29 CFR "
           "778.115): no agreement in advance to pay it at the rate of the work done in it";
}

std::vector<JobHours> job_hours(db::Connection& conn, std::int64_t company_id,
                                std::int64_t employee_id, std::string_view from,
                                std::string_view to, double own) {
    std::vector<JobHours> out;
    for (const auto& g : conn.query(
             "SELECT SUM(h.st) AS st, SUM(h.ot) AS ot, c.base_rate FROM cp_hours h "
             "JOIN cp_classes c ON c.id = h.class_id JOIN cp_projects p ON p.id = h.project_id "
             "WHERE h.employee_id = ? AND h.work_date >= ? AND h.work_date <= ? "
             "AND p.company_id = ? GROUP BY p.id, c.id ORDER BY p.id, c.id",
             {employee_id, std::string(from.substr(0, 10)), std::string(to.substr(0, 10)),
              company_id})) {
        const double st = numbers::number_or_zero(db::value_json(g["st"]));
        const double ot = numbers::number_or_zero(db::value_json(g["ot"]));
        const double base = numbers::number_or_zero(db::value_json(g["base_rate"]));
        out.push_back({st + ot, ot, std::max(own, base)});
    }
    return out;
}

WeightedWeek weighted_week(double hours, double ot, const std::vector<JobHours>& job, double own,
                           double multiplier) {
    WeightedWeek w;
    if (!(hours > 0) || !(ot > 0))
        return w;
    // Products of hours and rates exact at eight places; what is owed is left exact there too,
    // for the one rounding to cents of the payroll's sum.
    double on_job = 0, job_straight = 0, job_ot_paid = 0;
    for (const JobHours& j : job) {
        on_job += j.hours;
        job_straight += rounding::exact(8, {j.hours, j.rate});
        job_ot_paid += rounding::exact(8, {j.ot, j.rate - own});
    }
    w.straight = rounding::exact(8, {std::max(0.0, hours - on_job), own}) + job_straight;
    w.regular = w.straight / hours;
    // The payroll pays the overtime hours (multiplier - 1) times the own rate on top, prevailing
    // wage pay the job's overtime hours (multiplier - 1) times their rate above it: what is left
    // of (multiplier - 1) times the regular rate for every overtime hour is owed here.
    const double above_own = w.straight - rounding::exact(8, {own, hours});
    w.extra = std::max(0.0, rounding::exact(8, {multiplier - 1, ot, above_own}, {hours}) -
                                rounding::exact(8, {multiplier - 1, job_ot_paid}));
    return w;
}

} // namespace tw::certpay
