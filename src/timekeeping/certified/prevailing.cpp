/*
 * Figures what a span of job hours must be paid beyond the worker's own rate. The dated
 * required_pay sums the hours by job and classification, figures each group through row_pay and
 * adds the rounded results to running totals, so the totals are the sum of the cents shown in the
 * rows. The credits used are returned with the result. They can be kept as JSON by credits_json,
 * read back by kept_credits and handed to required_pay again, which then figures with them and not
 * with the stored ones.
 */
#include "timekeeping/certified/prevailing.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/decimal.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "timekeeping/certified/records.hpp"

namespace tw::certpay {
namespace {

using rounding::r2;

// Rates are kept to four places as they always have been: ties to even on the binary value.
double places4(double x) {
    return rounding::half_even_on_binary(x, 4);
}

double number_or_zero(const db::Value& v) {
    return numbers::number_or_zero(db::value_json(v));
}

} // namespace

json RowPay::to_json() const {
    return json{{"rate_st", rate_st}, {"rate_ot", rate_ot},
                {"cash_hr", cash_hr}, {"fringe_credit", fringe_credit},
                {"cash", cash},       {"gross", gross},
                {"pw_pay", pw_pay},   {"pw_cash", pw_cash}};
}

// JSON keys must be text, so each plan id is written in decimal. The map is walked in numeric
// order and ordered_json keeps it: plan 2 comes before plan 10.
json credits_json(const Credits& credits) {
    json out = json::object();
    for (const auto& [plan, hourly] : credits)
        out[std::to_string(plan)] = hourly;
    return out;
}

// All or nothing: a single key that isn't a whole number, or a value that isn't a finite number,
// discards the whole record, because a partial set would understate the credit. An empty object is
// valid and gives an empty set, which is different from nothing.
std::optional<Credits> kept_credits(const json& detail) {
    if (!detail.is_object())
        return std::nullopt;
    const auto it = detail.find(KEPT_CREDITS);
    if (it == detail.end() || !it->is_object())
        return std::nullopt;
    Credits out;
    for (const auto& [key, value] : it->items()) {
        const auto plan = numbers::read_int(key);
        if (!plan || !value.is_number() || !std::isfinite(value.get<double>()))
            return std::nullopt;
        out[*plan] = value.get<double>();
    }
    return out;
}

std::optional<double> own_rate(const db::Row& emp) {
    std::string pay_type = emp.has("pay_type") ? db::value_text(emp["pay_type"]) : "";
    if (pay_type.empty())
        pay_type = "hourly";
    // The match is exact, so any other non-empty pay type counts as having no own rate, and
    // required_pay then figures nothing.
    if (pay_type != "hourly")
        return std::nullopt;
    return emp.has("hourly_rate") ? number_or_zero(emp["hourly_rate"]) : 0.0;
}

// Example: base 30, fringe 10, own 20, credit 3, with 8 straight and 2 overtime hours. The rate is
// 30, cash_hr is 30 + 10 - 3 - 30 = 7 and paid_hours is 8 + 3 = 11. So pw_pay is 11 x 10 = 110,
// cash is 10 x 7 = 70 and gross is 330 + 70 = 400.
RowPay row_pay(double base, double fringe, std::optional<double> own_opt, double credit, double st,
               double ot) {
    // Each amount is the exact decimal of its hours times its rate, rounded once to the cent.
    const double own = own_opt.value_or(0.0);
    const double rate = std::max(own, base);
    RowPay p;
    // With an own rate of 32 against base 30, the 2 above base lower the cash owed, while pw_pay
    // becomes 0 because rate equals own.
    p.cash_hr = places4(base + fringe - credit - rate);
    if (p.cash_hr < 0)
        p.cash_hr = 0.0;
    const double hrs = st + ot;
    const double paid_hours = st + ot * 1.5; // straight-time hours worth of pay
    p.pw_pay = rounding::r2_times(paid_hours, rate - own);
    // Cash is owed once for every hour, overtime included, so it takes hrs and not paid_hours. It
    // uses cash_hr as rounded to four places, while pw_pay and gross use the unrounded rate.
    p.cash = rounding::r2_times(hrs, p.cash_hr);
    p.rate_st = places4(rate);
    p.rate_ot = places4(rate * 1.5);
    p.fringe_credit = rounding::r2_times(hrs, credit);
    p.gross = r2(rounding::r2_times(paid_hours, rate) + p.cash);
    p.pw_cash = p.cash;
    return p;
}

RequiredPay required_pay(db::Connection& conn, const db::Row& company, const db::Row& emp,
                         std::string_view start, std::string_view end, const Credits* given) {
    RequiredPay out;
    const std::optional<double> own = own_rate(emp);
    // Ordered by job and classification id: the detail's list of rows keeps the same order on
    // every figuring.
    const db::Rows groups = conn.query(
        "SELECT p.id AS project_id, c.id AS class_id, SUM(h.st) AS st, SUM(h.ot) AS ot, "
        "c.base_rate, c.fringe_rate, c.name AS cls, p.name AS project "
        "FROM cp_hours h JOIN cp_classes c ON c.id = h.class_id "
        "JOIN cp_projects p ON p.id = h.project_id "
        "WHERE h.employee_id = ? AND h.work_date >= ? AND h.work_date <= ? AND p.company_id = ? "
        "GROUP BY p.id, c.id ORDER BY p.id, c.id",
        {emp["id"], std::string(start.substr(0, 10)), std::string(end.substr(0, 10)),
         company["id"]});
    // Tested before the own rate, so a worker without job hours is never marked salaried and gets
    // no credits in the result.
    if (groups.empty())
        return out;
    if (!own) {
        out.salaried = true;
        return out;
    }
    // A given record wins even when it is empty: that means no credits, not a fall back to the
    // stored ones.
    out.credits = given ? *given : credits(conn, emp.integer("id"));
    double credit = 0.0;
    for (const auto& [plan, hourly] : out.credits)
        credit += hourly;
    // The full hourly credit applies to every group, since it is an amount for each hour and isn't
    // shared out among jobs.
    for (const auto& g : groups) {
        const double st = number_or_zero(g["st"]);
        const double ot = number_or_zero(g["ot"]);
        const RowPay pay = row_pay(number_or_zero(g["base_rate"]), number_or_zero(g["fringe_rate"]),
                                   own, credit, st, ot);
        // each row in cents first, and the running totals in cents again after every addition
        out.pw_pay = r2(out.pw_pay + pay.pw_pay);
        out.pw_cash = r2(out.pw_cash + pay.pw_cash);
        // hours to two places as they always have been: ties to even on the binary value
        out.hours = rounding::half_even_on_binary(out.hours + st + ot, 2);
        json row = pay.to_json();
        row["project"] = db::value_json(g["project"]);
        row["cls"] = db::value_json(g["cls"]);
        row["st"] = db::value_json(g["st"]);
        row["ot"] = db::value_json(g["ot"]);
        out.rows.push_back(std::move(row));
    }
    return out;
}

// Turns the dates into the text form that work_date is compared with, and figures with the credits
// stored now.
RequiredPay required_pay(db::Connection& conn, const db::Row& company, const db::Row& emp,
                         dates::Date start, dates::Date end) {
    return required_pay(conn, company, emp, dates::iso(start), dates::iso(end));
}

} // namespace tw::certpay
