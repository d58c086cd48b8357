#include "timekeeping/holiday_balances.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"

namespace tw::holidays {
namespace {

using dates::Date;
using json = nlohmann::ordered_json;
using std::chrono::days;

constexpr int BDAY_WAIT_DEFAULT = 90;

bool is_blank(const db::Row& row, std::string_view column) {
    if (!row.has(column) || row.is_null(column))
        return true;
    const json v = db::value_json(row[column]);
    return v.is_string() && v.get_ref<const std::string&>().empty();
}

// A number of the row; blank is 0, and anything that is not a finite number is refused.
double number(const db::Row& row, std::string_view column) {
    if (is_blank(row, column))
        return 0.0;
    const double v = numbers::to_number(db::value_json(row[column]));
    if (!std::isfinite(v))
        throw std::invalid_argument("The " + std::string(column) + " is not a number.");
    return v;
}

std::string text_of(const db::Row& row, std::string_view column) {
    return is_blank(row, column) ? std::string() : text::strip(db::value_text(row[column]));
}

std::optional<Date> date_of(const db::Row& row, std::string_view column) {
    const std::string t = text_of(row, column);
    if (t.empty())
        return std::nullopt;
    return dates::parse_date(t.substr(0, 10));
}

int year_of(Date d) {
    return static_cast<int>(std::chrono::year_month_day(d).year());
}

// Days rounded to the hundredth on the exact binary value, ties to even.
double days2(double x) {
    return rounding::half_even_on_binary(x, 2);
}

std::pair<double, double> days_used(db::Connection& conn, std::int64_t emp_id, int year,
                                    const std::string& kind) {
    const std::string y = std::to_string(year);
    const auto used = conn.query_one(
        "SELECT COALESCE(SUM(amount), 0) AS d FROM time_off_requests WHERE employee_id = ? AND "
        "kind = ? AND status = 'approved' AND substr(start_date, 1, 4) = ?",
        {emp_id, kind, y});
    const auto paid = conn.query_one(
        "SELECT COALESCE(SUM(h.days), 0) AS d FROM holiday_pay h JOIN payroll_runs r ON r.id = "
        "h.run_id WHERE h.employee_id = ? AND h.kind = ? AND COALESCE(r.status, '') <> 'void' AND "
        "substr(h.hdate, 1, 4) = ?",
        {emp_id, "payout_" + kind, y});
    return {number(*used, "d"), number(*paid, "d")};
}

// The birthday in a year; 28 February for a 29 February birthday in a common year.
Date birthday_in(const std::chrono::year_month_day& b, int year) {
    std::chrono::year_month_day d{std::chrono::year{year}, b.month(), b.day()};
    if (!d.ok())
        d = std::chrono::year_month_day{std::chrono::year{year}, std::chrono::February,
                                        std::chrono::day{28}};
    return Date(d);
}

bool birthday_on(const db::Row& company) {
    return !is_blank(company, "float_birthday") &&
           numbers::truthy(db::value_json(company["float_birthday"]));
}

std::string birthday_rule(const db::Row& company) {
    const std::string r = text_of(company, "float_birthday_rule");
    return r.empty() ? "auto" : r;
}

std::optional<Date> eligible_from(const db::Row& company, const db::Row& emp) {
    const auto hired = date_of(emp, "hire_date");
    if (!hired)
        return std::nullopt;
    const int wait = is_blank(company, "float_birthday_wait")
                         ? BDAY_WAIT_DEFAULT
                         : static_cast<int>(number(company, "float_birthday_wait"));
    return *hired + days{wait};
}

// The first day of the company's workweek that holds d (0 Monday to 6 Sunday).
Date week_start(const db::Row& company, Date d) {
    const int start = static_cast<int>(number(company, "workweek_start_day"));
    const int wd = static_cast<int>(std::chrono::weekday(d).iso_encoding()) - 1;
    return d - days{numbers::pymod(wd - start, 7)};
}

// The birthday year of an automatic day off: the year whose birthday shares d's workweek.
int bday_year_of(const db::Row& company, const std::chrono::year_month_day& b, Date d) {
    const int y = year_of(d);
    for (int candidate : {y, y + 1, y - 1})
        if (week_start(company, birthday_in(b, candidate)) == week_start(company, d))
            return candidate;
    return y;
}

} // namespace

double float_allowance(const db::Row& company, const db::Row* emp) {
    if (emp && !is_blank(*emp, "float_days_own"))
        return number(*emp, "float_days_own");
    return number(company, "float_days");
}

bool personal_days_for(const db::Row& company, const db::Row& emp) {
    return float_allowance(company, &emp) > 0;
}

double float_grant(const db::Row& company, const db::Row& emp, int year) {
    const double d = float_allowance(company, &emp);
    const auto hired = date_of(emp, "hire_date");
    if (hired && year_of(*hired) > year)
        return 0.0;
    if (d != 0 && hired && year_of(*hired) == year && !is_blank(company, "float_prorate") &&
        numbers::truthy(db::value_json(company["float_prorate"]))) {
        const unsigned month = static_cast<unsigned>(std::chrono::year_month_day(*hired).month());
        const double months = 13.0 - month;
        // the nearest half day, an exact half going to the even number of half days
        return std::nearbyint(d * months / 12.0 * 2.0) / 2.0;
    }
    return d;
}

std::optional<FloatBalance> float_balance(db::Connection& conn, const db::Row& company,
                                          const db::Row& emp, int year) {
    const auto hired = date_of(emp, "hire_date");
    const std::int64_t since = is_blank(company, "float_since")
                                   ? 0
                                   : numbers::whole_number(db::value_json(company["float_since"]));
    const int first = std::max(
        {year - 10, hired ? year_of(*hired) : year, since != 0 ? static_cast<int>(since) : year});
    const bool carry = text_of(company, "float_carryover") == "carry";
    const std::optional<double> cap =
        is_blank(company, "float_carry_cap")
            ? std::nullopt
            : std::optional<double>(number(company, "float_carry_cap"));
    std::optional<FloatBalance> result;
    double carried = 0.0;
    for (int y = first; y <= year; ++y) {
        FloatBalance b;
        b.year = y;
        b.grant = float_grant(company, emp, y);
        std::tie(b.used, b.paid_out) = days_used(conn, emp.integer("id"), y, "floating");
        b.carried = carried;
        b.balance = days2(b.grant + carried - b.used - b.paid_out);
        result = b;
        if (y < year) {
            double next = 0.0;
            if (carry) {
                next = std::max(0.0, b.balance);
                if (cap)
                    next = std::min(next, *cap);
            }
            carried = days2(next);
        }
    }
    return result;
}

std::optional<std::pair<Date, Date>> birthday_window(const db::Row& company, const db::Row& emp,
                                                     int year) {
    const auto born = date_of(emp, "birth_date");
    if (!born || !birthday_on(company))
        return std::nullopt;
    const Date day = birthday_in(std::chrono::year_month_day(*born), year);
    const std::string rule = birthday_rule(company);
    if (rule == "day" || rule == "auto")
        return std::pair{day, day};
    if (rule == "month") {
        const std::chrono::year_month_day ymd(day);
        const Date first = Date(ymd.year() / ymd.month() / 1);
        const Date last = Date(ymd.year() / ymd.month() / std::chrono::last);
        return std::pair{first, last};
    }
    const int w = is_blank(company, "float_birthday_window")
                      ? 0
                      : static_cast<int>(numbers::whole_number(
                            db::value_json(company["float_birthday_window"])));
    return std::pair{day - days{w}, day + days{w}};
}

int birthday_year_for(const db::Row& company, const db::Row& emp, Date day) {
    const int y = year_of(day);
    for (int candidate : {y, y + 1, y - 1}) {
        const auto w = birthday_window(company, emp, candidate);
        if (w && w->first <= day && day <= w->second)
            return candidate;
    }
    return y;
}

std::optional<BirthdayBalance> birthday_balance(db::Connection& conn, const db::Row& company,
                                                const db::Row& emp, int year) {
    if (!birthday_on(company) || text_of(emp, "birth_date").empty())
        return std::nullopt;
    const auto window = birthday_window(company, emp, year);
    if (!window)
        return std::nullopt;
    const std::int64_t emp_id = emp.integer("id");
    BirthdayBalance out;
    out.year = year;
    out.paid_out = days_used(conn, emp_id, year, "birthday").second;
    out.window = *window;
    out.eligible_from = eligible_from(company, emp);
    out.grant = out.eligible_from && window->second < *out.eligible_from ? 0.0 : 1.0;
    const std::chrono::year_month_day born(*date_of(emp, "birth_date"));
    if (birthday_rule(company) == "auto") {
        out.automatic = true;
        double used = 0.0;
        for (const auto& r : conn.query(
                 "SELECT h.hdate FROM holiday_pay h JOIN payroll_runs r ON r.id = h.run_id WHERE "
                 "h.employee_id = ? AND h.hkey = 'birthday' AND h.kind = 'off' AND "
                 "COALESCE(NULLIF(h.applied, ''), 0) > 0 AND COALESCE(r.status, '') <> 'void'",
                 {emp_id})) {
            const std::string hdate = text_of(r, "hdate");
            if (!hdate.empty() &&
                bday_year_of(company, born, dates::parse_date(hdate.substr(0, 10))) == year)
                used += 1.0;
        }
        out.used = used;
        // without the day off itself the birthday stands for it against the waiting period
        out.grant = out.eligible_from && window->first < *out.eligible_from ? 0.0 : 1.0;
        out.balance = std::max(0.0, days2(out.grant - out.used - out.paid_out));
        return out;
    }
    const std::string y0 = std::to_string(year - 1), y1 = std::to_string(year + 1);
    double used = 0.0;
    for (const auto& r :
         conn.query("SELECT start_date, amount FROM time_off_requests WHERE employee_id = ? AND "
                    "kind = 'birthday' AND status = 'approved' AND substr(start_date, 1, 4) "
                    "BETWEEN ? AND ?",
                    {emp_id, y0, y1}))
        if (birthday_year_for(company, emp,
                              dates::parse_date(text_of(r, "start_date").substr(0, 10))) == year)
            used += number(r, "amount");
    out.used = used;
    out.balance = days2(out.grant - out.used - out.paid_out);
    return out;
}

double payout_due(db::Connection& /*conn*/, const db::Row& /*company*/, const db::Row& /*emp*/,
                  const db::Row& /*run*/) {
    return 0.0;
}

} // namespace tw::holidays
