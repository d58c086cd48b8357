#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <stdexcept>

#include "core/rounding.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/holidays/eligibility.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {

namespace {

constexpr std::chrono::days ONE_DAY{1};

// Holiday settings that can't be read give no paid holidays: a request is never stopped by them.
template <typename F> bool reads_holidays(F&& f) {
    try {
        f();
        return true;
    } catch (const std::logic_error&) {
        return false;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace

std::set<dates::Date> paid_holiday_dates(db::Connection* conn, const db::Row& company,
                                         dates::Date start, dates::Date end) {
    std::set<dates::Date> out;
    if (!conn)
        return out;
    if (!reads_holidays([&] {
            for (const auto& o : holidays::occurrences(*conn, company, start, end))
                if (o.paid && o.observed)
                    out.insert(*o.observed);
        }))
        return {};
    return out;
}

std::map<dates::Date, std::string> paid_holidays_for(db::Connection* conn, const db::Row& company,
                                                     const db::Row& emp, dates::Date start,
                                                     dates::Date end) {
    std::map<dates::Date, std::string> out;
    if (!conn || emp.size() == 0)
        return out;
    std::vector<holidays::Occurrence> kept;
    if (!reads_holidays([&] {
            for (auto& o : holidays::occurrences(*conn, company, start - std::chrono::days{14},
                                                 end + std::chrono::days{14}))
                if (o.paid && o.observed)
                    kept.push_back(std::move(o));
        }))
        return out;
    // The workday before and after a holiday is looked for up to 14 days away, stepping over
    // other paid days off, so those must reach beyond the range.
    std::set<dates::Date> off;
    for (const auto& o : kept)
        off.insert(*o.observed);
    for (const auto& o : kept) {
        if (*o.observed < start || *o.observed > end || o.unresolved)
            continue;
        std::set<dates::Date> others = off;
        others.erase(*o.observed);
        bool eligible = false;
        if (reads_holidays([&] {
                eligible = holidays::eligibility(*conn, company, emp, o, others).eligible;
            }) &&
            eligible)
            out[*o.observed] = o.name;
    }
    return out;
}

ScheduleHours schedule_hours(db::Connection* conn, const db::Row& company, const db::Row& emp,
                             dates::Date start, dates::Date end) {
    ScheduleHours out;
    const auto week = schedule::explicit_week(emp);
    if (!week)
        return out;
    const auto paid = paid_holiday_dates(conn, company, start, end);
    double total = 0.0;
    for (dates::Date d = start; d <= end; d += ONE_DAY) {
        if (paid.count(d))
            continue;
        const schedule::Day& day = (*week)[static_cast<std::size_t>(dates::weekday(d))];
        if (day.kind == schedule::FIXED)
            total += day.hours.value_or(0.0);
        else if (day.kind == schedule::VARIABLE)
            out.variable_days.push_back(d);
    }
    out.total = rounding::half_even_on_binary(total, 2);
    return out;
}

double default_amount(const db::Row& emp, std::string_view kind, const db::Row& company,
                      dates::Date start, dates::Date end, db::Connection* conn) {
    const std::string unit = unit_for(emp, kind);
    if (!is_day_kind(kind) && unit == "hours")
        if (auto set = schedule_hours(conn, company, emp, start, end); set.total)
            return *set.total;
    const auto paid = paid_holiday_dates(conn, company, start, end);
    double days = 0.0;
    for (dates::Date d : counted_days(company, start, end))
        if (!paid.count(d))
            days += 1.0;
    if (kind == "birthday")
        return std::min(days, 1.0);
    if (kind == "floating")
        return days;
    if (unit == "weeks") {
        double per_week = 0.0;
        if (emp.has("scheduled_days_week"))
            per_week = db::value_number(emp["scheduled_days_week"]).value_or(0.0);
        if (per_week == 0.0 || !std::isfinite(per_week))
            per_week = 5.0;
        return rounding::half_even_on_binary(days / per_week, 4);
    }
    std::optional<double> per_day;
    try {
        per_day = schedule::per_day(emp);
    } catch (const std::logic_error&) {
        per_day.reset(); // a schedule that isn't a number: the usual 8 hours
    }
    if (!per_day || *per_day == 0.0 || !std::isfinite(*per_day))
        per_day = 8.0;
    return rounding::half_even_on_binary(days * *per_day, 2);
}

} // namespace tw::timeoff
