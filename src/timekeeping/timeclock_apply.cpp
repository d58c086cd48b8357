#include "timekeeping/timeclock_apply.hpp"

#include <cmath>
#include <exception>
#include <string_view>
#include <variant>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "timekeeping/holidays.hpp"
#include "timekeeping/timeclock_shift.hpp"

namespace tw::timeclock {

namespace {

// "HH:MM" or "HH:MM:SS", as the entries store punches.
std::optional<ClockTime> iso_time(std::string_view t) {
    auto two = [&](std::size_t i) -> int {
        if (t[i] < '0' || t[i] > '9' || t[i + 1] < '0' || t[i + 1] > '9')
            return -1;
        return (t[i] - '0') * 10 + (t[i + 1] - '0');
    };
    if ((t.size() != 5 && t.size() != 8) || t[2] != ':' || (t.size() == 8 && t[5] != ':'))
        return std::nullopt;
    const int h = two(0), m = two(3), s = t.size() == 8 ? two(6) : 0;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return std::nullopt;
    return ClockTime{h, m, s};
}

} // namespace

std::optional<double> punch_hours(const db::Row& company, const Entry& e) {
    if (!e.time_in || !e.time_out || !e.work_date)
        return std::nullopt;
    const auto t_in = iso_time(*e.time_in), t_out = iso_time(*e.time_out);
    const auto d = dates::read_date(*e.work_date);
    if (!t_in || !t_out || !d)
        return std::nullopt;
    try {
        return shift_hours(*d, *t_in, *t_out, company).hours;
    } catch (const UserError&) {
        return std::nullopt; // the company's zone isn't known here
    }
}

std::map<std::string, std::string> paid_holidays(db::Connection& conn, const db::Row& company,
                                                 const std::string& ps, const std::string& pe) {
    std::map<std::string, std::string> out;
    const auto start = dates::read_date(ps), end = dates::read_date(pe);
    if (!start || !end)
        return out;
    try {
        for (const auto& o : holidays::occurrences(conn, company, *start, *end))
            if (o.paid && o.observed)
                out.emplace(dates::iso(*o.observed), o.name);
    } catch (const std::exception&) {
        return {}; // holiday settings that can't be read flag nothing
    }
    return out;
}

std::int64_t group_id_of(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v))
        return std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) < 9e18
                   ? static_cast<std::int64_t>(*d)
                   : 0;
    if (const auto* s = std::get_if<std::string>(&v))
        return numbers::read_int(*s).value_or(0);
    return 0;
}

std::optional<std::int64_t> run_pay_group(const db::Row& run) {
    std::string type = run.has("run_type") ? run.text("run_type") : "";
    if (type.empty())
        type = "regular";
    const db::Value none;
    const db::Value& v = run.has("pay_group_id") ? run["pay_group_id"] : none;
    const bool empty = std::holds_alternative<std::monostate>(v) ||
                       (std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty());
    if (empty)
        return type == "bonus" ? std::nullopt : std::optional<std::int64_t>(0);
    return group_id_of(v);
}

std::optional<std::int64_t> import_group(db::Connection& conn, const Import& imp) {
    if (!imp.run_id)
        return std::nullopt;
    const auto run =
        conn.query_one("SELECT pay_group_id, run_type FROM payroll_runs WHERE id=?", {*imp.run_id});
    if (!run)
        return std::nullopt;
    return run_pay_group(*run);
}

} // namespace tw::timeclock
