#include "timekeeping/timeoff/timeoff.hpp"

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "timekeeping/base/schedule.hpp"

namespace tw::timeoff {

bool is_day_kind(std::string_view kind) {
    return kind == DAY_KINDS[0] || kind == DAY_KINDS[1];
}

namespace {

template <std::size_t N>
std::string label_in(const std::array<std::pair<const char*, const char*>, N>& table,
                     std::string_view key) {
    for (const auto& [k, label] : table)
        if (key == k)
            return label;
    return std::string(key);
}

} // namespace

std::string kind_label(std::string_view kind) {
    return label_in(KINDS, kind);
}

std::string callin_label(std::string_view kind) {
    return label_in(CALLIN_KINDS, kind);
}

std::string status_label(std::string_view status) {
    return label_in(STATUSES, status);
}

std::string unit_for(const db::Row& emp, std::string_view kind) {
    if (kind == UNPAID)
        return "hours";
    if (is_day_kind(kind))
        return "days";
    if (kind == "vacation" && emp.has("vac_method") && emp.text("vac_method") == "weeks_avg")
        return "weeks";
    return "hours";
}

std::string n(double x) {
    // printf rounds the exact binary value, ties to even, as the amounts were always written.
    std::string s = fmt::format("{:.2f}", x);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string in_unit(double amount, std::string_view unit) {
    if (unit.empty())
        unit = "hours";
    const std::string_view one = unit.ends_with('s') ? unit.substr(0, unit.size() - 1) : unit;
    return text::quantity(amount, one, unit);
}

std::string amount_text(double amount, std::string_view unit, const db::Row* emp) {
    const double a = std::isfinite(amount) ? amount : 0.0;
    std::optional<double> per_day;
    double days_week = 5.0;
    if (emp) {
        try {
            per_day = schedule::per_day(*emp);
        } catch (const std::invalid_argument&) {
            per_day.reset(); // a schedule that isn't a number leaves hours a day unknown
        } catch (const std::out_of_range&) {
            per_day.reset();
        }
        if (emp->has("scheduled_days_week"))
            if (auto v = db::value_number((*emp)["scheduled_days_week"]); v && *v != 0.0)
                days_week = *v;
    }
    const bool known = per_day && *per_day != 0.0 && std::isfinite(*per_day);
    if (unit == "days") {
        const double twice = 2.0 * a;
        if (a > 0 && std::fabs(twice - std::nearbyint(twice)) > 1e-6 && known)
            return text::quantity(rounding::half_even_on_binary(a * *per_day, 2), "hour") + " (" +
                   n(rounding::half_even_on_binary(a, 4)) + " of a day)";
        return text::quantity(a, "day");
    }
    if (unit == "weeks") {
        const double days = a * days_week;
        if (a > 0 && a < 1 && std::fabs(days - std::nearbyint(days)) < 0.01)
            return text::quantity(std::nearbyint(days), "day") + " (" + text::quantity(a, "week") +
                   ")";
        return text::quantity(a, "week");
    }
    if (known && a > 0) {
        // Only hours that are whole days are told as days: 7.99 hours of an 8-hour day are 7.99
        // hours, never "1 day".
        const double days = a / *per_day;
        const double whole = std::nearbyint(days);
        if (std::fabs(a - whole * *per_day) < 1e-6 && whole >= 1)
            return text::quantity(whole, "day") + " (" + n(a) + " hrs)";
    }
    return text::quantity(a, "hour");
}

std::vector<dates::Date> day_list(const std::string& start, const std::string& end) {
    std::vector<dates::Date> out;
    const dates::Date last = dates::parse_date(end);
    for (dates::Date d = dates::parse_date(start); d <= last; d += std::chrono::days{1})
        out.push_back(d);
    return out;
}

std::optional<std::string> form_value(const Form& form, std::string_view name) {
    for (const auto& [k, v] : form)
        if (k == name)
            return v;
    return std::nullopt;
}

std::string form_text(const Form& form, std::string_view name) {
    return form_value(form, name).value_or("");
}

std::optional<db::Row> get(db::Connection& conn, std::int64_t company_id, std::int64_t rid) {
    return conn.query_one("SELECT r.*, e.first_name, e.last_name, e.vac_method "
                          "FROM time_off_requests r JOIN employees e ON e.id = r.employee_id "
                          "WHERE r.id = ? AND r.company_id = ?",
                          {rid, company_id});
}

std::optional<db::Row> employee(db::Connection& conn, std::int64_t company_id,
                                std::int64_t emp_id) {
    return conn.query_one("SELECT * FROM employees WHERE id = ? AND company_id = ?",
                          {emp_id, company_id});
}

std::vector<Applied> applied_to_run(db::Connection& conn, std::int64_t run_id,
                                    std::int64_t employee_id, const std::string& kind) {
    std::vector<Applied> out;
    const auto rows = conn.query("SELECT a.amount, r.unit FROM time_off_applied a "
                                 "JOIN time_off_requests r ON r.id = a.request_id "
                                 "WHERE a.run_id = ? AND r.employee_id = ? AND r.kind = ? "
                                 "ORDER BY a.id",
                                 {run_id, employee_id, kind});
    for (const auto& row : rows) {
        auto amount = db::value_number(row["amount"]);
        if (!amount || !std::isfinite(*amount))
            continue;
        std::string unit = row.text("unit");
        out.push_back({*amount, unit.empty() ? "hours" : unit});
    }
    return out;
}

std::vector<dates::Date> counted_days(const db::Row& company, dates::Date start, dates::Date end) {
    std::set<int> wd;
    std::string text = company.has("tor_weekdays") ? company.text("tor_weekdays") : "";
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        std::string piece =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front())))
            piece.erase(piece.begin());
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back())))
            piece.pop_back();
        if (!piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos) {
            // "000" is Monday; a long number is some day above 6, which matches none.
            const auto first = piece.find_first_not_of('0');
            const std::string digits = first == std::string::npos ? "0" : piece.substr(first);
            wd.insert(digits.size() > 2 ? 99 : std::stoi(digits));
        }
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    if (wd.empty())
        wd = {0, 1, 2, 3, 4};
    std::vector<dates::Date> out, all;
    for (dates::Date d = start; d <= end; d += std::chrono::days{1}) {
        all.push_back(d);
        if (wd.count(dates::weekday(d)))
            out.push_back(d);
    }
    return out.empty() ? all : out;
}

} // namespace tw::timeoff
