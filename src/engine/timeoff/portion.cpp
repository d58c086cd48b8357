#include "engine/timeoff/portion.hpp"

#include <chrono>
#include <optional>
#include <vector>

#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {
namespace {

constexpr std::chrono::days ONE_DAY{1};

} // namespace

Portion portion(const db::Row& company, const db::Row& req, dates::Date ps, dates::Date pe,
                db::Connection* conn, const db::Row* emp) {
    const dates::Date s = dates::parse_date(db::column_text(req, "start_date"));
    const dates::Date e = dates::parse_date(db::column_text(req, "end_date"));
    const double amount = db::number_or_zero(req, "amount");
    const auto weights =
        emp ? portion_weights(conn, company, *emp, s, e) : std::map<dates::Date, double>{};
    if (!weights.empty()) {
        double inside = 0.0, total = 0.0;
        std::optional<dates::Date> latest_inside;
        for (const auto& [d, w] : weights) {
            total += w;
            if (ps <= d && d <= pe) {
                inside += w;
                latest_inside = d;
            }
        }
        if (!latest_inside)
            return {};
        return {rounding::exact(4, {amount, inside}, {total}),
                *latest_inside == weights.rbegin()->first};
    }
    const auto days = counted_days(company, s, e);
    std::size_t inside = 0;
    std::optional<dates::Date> latest_inside;
    for (dates::Date d : days)
        if (ps <= d && d <= pe) {
            ++inside;
            latest_inside = d;
        }
    if (!latest_inside)
        return {};
    return {rounding::exact(4, {amount, static_cast<double>(inside)},
                            {static_cast<double>(days.size())}),
            *latest_inside == days.back()};
}

std::map<dates::Date, double> portion_weights(db::Connection* conn, const db::Row& company,
                                              const db::Row& emp, dates::Date s, dates::Date e) {
    // Paid holidays weigh nothing, as when the request's amount was suggested.
    const auto holidays = paid_holiday_dates(conn, company, s, e);
    std::map<dates::Date, double> fixed;
    std::vector<dates::Date> noted;
    bool variable = false;
    for (dates::Date d = s; d <= e; d += ONE_DAY) {
        if (holidays.count(d))
            continue;
        const schedule::Day day = schedule::day(emp, d, &company);
        if (day.kind == schedule::FIXED && day.hours && *day.hours > 0.0) {
            fixed[d] = *day.hours;
            noted.push_back(d);
        } else if (day.kind == schedule::VARIABLE) {
            variable = true;
            noted.push_back(d);
        }
    }
    if (!variable)
        return fixed;
    // A workday whose hours vary has no weight of its own: every workday shares evenly.
    std::map<dates::Date, double> even;
    for (dates::Date d : noted)
        even[d] = 1.0;
    return even;
}

} // namespace tw::timeoff
