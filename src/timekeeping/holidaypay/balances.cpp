#include "timekeeping/holidaypay/balances.hpp"
#include "core/dates.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <tuple>

#include "core/errors.hpp"
#include "core/rounding.hpp"
#include "timekeeping/holidaypay/birthday.hpp"
#include "timekeeping/holidays/fields.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::holidays {
namespace {

using dates::Date;
using std::chrono::days;
namespace f = fields;

// Day counts have always been rounded on the binary value with ties to even (Python's round).
double days2(double x) {
    return rounding::half_even_on_binary(x, 2);
}

int this_year_unless(int year) {
    return year != 0 ? year : f::year_of(dates::local_today());
}

std::string birthday_rule(const db::Row& company) {
    const std::string r = f::text(company, "float_birthday_rule");
    return r.empty() ? "auto" : r;
}

// Whole or half days: twice the amount is a whole number.
bool in_half_days(double amount) {
    return rounding::half_even_on_binary(amount * 2, 0) == amount * 2;
}

} // namespace

double float_allowance(const db::Row& company, const db::Row* emp) {
    if (emp && !f::blank(*emp, "float_days_own"))
        return f::number(*emp, "float_days_own");
    return f::number(company, "float_days");
}

bool personal_days_on(db::Connection* conn, const db::Row& company) {
    if (f::number(company, "float_days") > 0)
        return true;
    if (!conn)
        return false;
    // read as numbers here: SQLite would order a stored '' above every number
    for (const auto& r : conn->query("SELECT float_days_own FROM employees WHERE company_id = ? "
                                     "AND float_days_own IS NOT NULL",
                                     {company.integer("id")}))
        if (auto v = db::value_number(r["float_days_own"]); v && *v > 0)
            return true;
    return false;
}

bool personal_days_for(const db::Row& company, const db::Row& emp) {
    return float_allowance(company, &emp) > 0;
}

double float_grant(const db::Row& company, const db::Row& emp, int year) {
    const double d = float_allowance(company, &emp);
    const auto hired = f::date(emp, "hire_date");
    if (hired && f::year_of(*hired) > year)
        return 0.0;
    if (d != 0 && f::on(company, "float_prorate") && hired && f::year_of(*hired) == year) {
        const unsigned month = static_cast<unsigned>(std::chrono::year_month_day(*hired).month());
        const double months = 13.0 - month;
        // the nearest half day, an exact half going to the even number of half days
        return rounding::half_even_on_binary(d * months / 12 * 2, 0) / 2;
    }
    return d;
}

std::pair<double, double> float_used(db::Connection& conn, std::int64_t emp_id, int year,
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
    return {f::number(*used, "d"), f::number(*paid, "d")};
}

std::optional<FloatBalance> float_balance(db::Connection& conn, const db::Row& company,
                                          const db::Row& emp, int year) {
    year = this_year_unless(year);
    const auto hired = f::date(emp, "hire_date");
    const std::int64_t since = f::blank(company, "float_since")
                                   ? 0
                                   : numbers::whole_number(db::value_json(company["float_since"]));
    const int first = std::max({year - 10, hired ? f::year_of(*hired) : year,
                                since != 0 ? static_cast<int>(since) : year});
    const bool carry = f::text(company, "float_carryover") == "carry";
    const std::optional<double> cap =
        f::blank(company, "float_carry_cap")
            ? std::nullopt
            : std::optional<double>(f::number(company, "float_carry_cap"));
    std::optional<FloatBalance> result;
    double carried = 0.0;
    for (int y = first; y <= year; ++y) {
        FloatBalance b;
        b.year = y;
        b.grant = float_grant(company, emp, y);
        std::tie(b.used, b.paid_out) = float_used(conn, emp.integer("id"), y, "floating");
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

double payout_due(db::Connection& conn, const db::Row& company, const db::Row& emp,
                  const db::Row& run) {
    const auto left = f::date(emp, "term_date");
    if (!f::on(company, "float_payout") || !left ||
        *left > dates::parse_date(f::text(run, "period_end")))
        return 0.0;
    const auto b = float_balance(conn, company, emp, f::year_of(*left));
    return b ? std::max(0.0, b->balance) : 0.0;
}

std::optional<std::pair<Date, Date>> birthday_window(const db::Row& company, const db::Row& emp,
                                                     int year) {
    const auto day = birthday_in(emp, year);
    if (!day || !f::on(company, "float_birthday"))
        return std::nullopt;
    const std::string rule = birthday_rule(company);
    if (rule == "day" || rule == "auto")
        return std::pair{*day, *day};
    if (rule == "month") {
        const std::chrono::year_month_day ymd(*day);
        return std::pair{Date(ymd.year() / ymd.month() / 1),
                         Date(ymd.year() / ymd.month() / std::chrono::last)};
    }
    const days w{f::whole(company, "float_birthday_window", 0)};
    return std::pair{*day - w, *day + w};
}

int birthday_year_for(const db::Row& company, const db::Row& emp, Date day) {
    const int y = f::year_of(day);
    for (int candidate : {y, y + 1, y - 1}) {
        const auto w = birthday_window(company, emp, candidate);
        if (w && w->first <= day && day <= w->second)
            return candidate;
    }
    return y;
}

double birthday_used(db::Connection& conn, const db::Row& company, const db::Row& emp, int year,
                     std::optional<std::int64_t> exclude_id, bool pending_before) {
    const std::int64_t excluded = exclude_id.value_or(-1);
    // without a request to compare with, every waiting one was entered "before"
    const std::int64_t before = exclude_id.value_or(INT64_MAX);
    double used = 0.0;
    for (const auto& r : conn.query(
             "SELECT start_date, amount FROM time_off_requests WHERE employee_id = ? AND "
             "kind = 'birthday' AND id <> ? AND substr(start_date, 1, 4) BETWEEN ? AND ? AND "
             "(status = 'approved' OR (? AND status = 'pending' AND id < ?))",
             {emp.integer("id"), excluded, std::to_string(year - 1), std::to_string(year + 1),
              std::int64_t{pending_before}, before}))
        if (birthday_year_for(company, emp, dates::parse_date(f::text(r, "start_date"))) == year)
            used += f::number(r, "amount");
    return used;
}

std::optional<BirthdayBalance> birthday_balance(db::Connection& conn, const db::Row& company,
                                                const db::Row& emp, int year) {
    year = this_year_unless(year);
    if (!f::on(company, "float_birthday") || f::blank(emp, "birth_date"))
        return std::nullopt;
    const auto window = birthday_window(company, emp, year);
    if (!window)
        return std::nullopt;
    BirthdayBalance out;
    out.year = year;
    out.paid_out = float_used(conn, emp.integer("id"), year, "birthday").second;
    out.window = *window;
    const auto from = bday_eligible_from(company, emp);
    out.grant = from && window->second < *from ? 0.0 : 1.0;
    if (bday_auto(company)) {
        out.automatic = true;
        out.eligible_from = from;
        // A day taken by request before the company switched to paying it with each payroll
        // is the same birthday: it counts as used.
        out.used = static_cast<double>(bday_paid_rows(conn, company, emp, year).size()) +
                   birthday_used(conn, company, emp, year);
        const BirthdayDayOff obs = birthday_observed(conn, company, emp, year);
        out.day_off = obs.day_off;
        out.note = obs.note;
        out.grant = from && obs.day_off.value_or(window->first) < *from ? 0.0 : 1.0;
        out.balance = std::max(0.0, days2(out.grant - out.used - out.paid_out));
        return out;
    }
    out.used = birthday_used(conn, company, emp, year);
    out.balance = days2(out.grant - out.used - out.paid_out);
    return out;
}

void check_float_request(const db::Row& company, const db::Row& emp, std::string_view kind,
                         Date start, Date end, double amount, places::Audience audience) {
    const bool birthday = kind == "birthday";
    if (f::year_of(start) != f::year_of(end) && !birthday)
        throw UserError("Personal days must be in one calendar year.");
    if (birthday && !in_half_days(amount))
        throw UserError("The birthday holiday is requested in whole or half days.");
    if (kind == "floating" && !f::on(company, "float_by_hour") && !in_half_days(amount))
        throw UserError(places::personal_days_whole(audience, false));
    if (!birthday)
        return;
    if (!f::on(company, "float_birthday"))
        throw UserError(places::birthday_off(audience));
    if (f::blank(emp, "birth_date"))
        throw UserError(places::birthday_missing(audience));
    if (birthday_rule(company) == "auto")
        throw UserError(places::birthday_each_payroll(audience));
    const auto [lo, hi] = *birthday_window(company, emp, birthday_year_for(company, emp, start));
    if (const auto from = bday_eligible_from(company, emp); from && start < *from)
        throw UserError(
            fmt::format("The birthday holiday starts after the {}-day waiting period for new "
                        "hires (from {}).",
                        bday_wait(company), dates::with_weekday(*from)));
    if (start < lo || end > hi)
        throw UserError(fmt::format("The birthday holiday can be taken from {} to {}.",
                                    dates::with_weekday(lo), dates::with_weekday(hi)));
    if (amount > 1)
        throw UserError("The birthday holiday is one day.");
}

} // namespace tw::holidays
