#include "engine/leave/balances.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/ytd.hpp"
#include "store/id_lists.hpp"
#include "taxes/formulas/taxcalc.hpp"

namespace tw::engine {

namespace {

using YearTally = LeaveYearTally;

struct KindColumns {
    std::string accrued, used, moved, adj_kind;
};

KindColumns columns_of(LeaveKind kind) {
    const bool sick = kind == LeaveKind::sick;
    return {sick ? "sick_accrued" : "vac_accrued", sick ? "sick_used" : "vac_used",
            sick ? "sick_hours" : "vac_hours", sick ? "sick" : "vacation"};
}

int year_of(const db::Value& date) {
    const std::string text = db::value_text(date);
    auto y = numbers::read_int(text.substr(0, 4));
    if (!y || *y < 1 || *y > 9999)
        throw std::runtime_error("A stored leave date is not a date: " + text);
    return static_cast<int>(*y);
}

double finite(const db::Value& v) {
    if (std::holds_alternative<std::monostate>(v))
        return 0.0;
    auto d = db::value_number(v);
    if (!d || !std::isfinite(*d))
        throw std::runtime_error("A stored leave figure is not a finite number.");
    return *d;
}

bool table_exists(db::Connection& conn, const char* table) {
    return conn
        .query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                   {std::string(table)})
        .has_value();
}

} // namespace

std::optional<double> cap_for_year(const CarryoverCap& cap, int year) {
    if (const auto* hours = std::get_if<double>(&cap))
        return *hours;
    if (const auto* by_year = std::get_if<CarryCapsByYear>(&cap)) {
        auto it = by_year->years.find(year);
        if (it != by_year->years.end())
            return it->second;
        return by_year->fallback;
    }
    return std::nullopt;
}

LeaveTallies leave_tallies_for_run(db::Connection& conn, std::int64_t run_id, LeaveKind kind,
                                   std::string_view as_of_date,
                                   std::optional<std::int64_t> exclude_run_id, bool include_as_of) {
    (void)dates::parse_date(as_of_date); // refused as leave_summary refuses it
    const KindColumns col = columns_of(kind);
    LeaveTallies out;
    out.kind = kind;
    out.as_of = std::string(as_of_date);
    out.excluded = exclude_run_id.value_or(-1);
    out.include_as_of = include_as_of;
    const std::string on_or_before = include_as_of ? " <= ?" : " < ?";
    const std::string on_run = " IN (SELECT employee_id FROM run_inputs WHERE run_id = ? AND "
                               "include = 1)";
    for (const auto& row : conn.query(
             "SELECT employee_id FROM run_inputs WHERE run_id = ? AND include = 1", {run_id}))
        out.read_for.insert(row.integer("employee_id"));
    // Grouped by employee as well as year: each employee's sums are those of his own query.
    for (const auto& row :
         conn.query("SELECT pl.employee_id AS e, substr(r.pay_date, 1, 4) AS d, SUM(pl." +
                        col.accrued + ") AS a, SUM(pl." + col.used +
                        ") AS u FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
                        "WHERE r.status = 'final' AND pl.employee_id" +
                        on_run + " AND r.pay_date" + on_or_before +
                        " AND r.id <> ? GROUP BY pl.employee_id, substr(r.pay_date, 1, 4)",
                    {run_id, out.as_of, out.excluded})) {
        auto& t = out.by_employee[row.integer("e")][year_of(row["d"])];
        t.accrued += finite(row["a"]);
        t.used += finite(row["u"]);
    }
    for (const auto& row :
         conn.query("SELECT employee_id AS e, substr(adj_date, 1, 4) AS d, SUM(hours) AS h FROM "
                    "leave_adjustments WHERE employee_id" +
                        on_run + " AND kind = ? AND adj_date" + on_or_before +
                        " GROUP BY employee_id, substr(adj_date, 1, 4)",
                    {run_id, col.adj_kind, out.as_of}))
        out.by_employee[row.integer("e")][year_of(row["d"])].adjustments += finite(row["h"]);
    if (table_exists(conn, "correction_lines"))
        for (const auto& row : conn.query(
                 "SELECT c.employee_id AS e, substr(c.used_date, 1, 4) AS d, SUM(c." + col.moved +
                     ") AS h FROM correction_lines c JOIN payroll_runs r ON r.id = c.run_id "
                     "WHERE r.status = 'final' AND c.employee_id" +
                     on_run + " AND c.kind = 'correction' AND c.used_date" + on_or_before +
                     " AND r.id <> ? GROUP BY c.employee_id, substr(c.used_date, 1, 4)",
                 {run_id, out.as_of, out.excluded})) {
            const double h = finite(row["h"]);
            if (h != 0.0)
                out.by_employee[row.integer("e")][year_of(row["d"])].used += h;
        }
    return out;
}

LeaveSummary leave_summary(db::Connection& conn, const db::Row& emp, LeaveKind kind,
                           std::string_view as_of_date, const CarryoverCap& carryover_cap,
                           bool frontload, std::optional<std::int64_t> exclude_run_id,
                           bool include_as_of, const LeaveTallies* read) {
    const int as_of_year =
        static_cast<int>(std::chrono::year_month_day(dates::parse_date(as_of_date)).year());
    const bool sick = kind == LeaveKind::sick;
    const KindColumns col = columns_of(kind);
    const std::string on_or_before = include_as_of ? " <= ?" : " < ?";
    const std::int64_t excluded = exclude_run_id.value_or(-1);
    const std::vector<std::int64_t> ids =
        sick ? sick_person_ids(conn, emp) : std::vector<std::int64_t>{emp.integer("id")};
    const std::string as_of(as_of_date);

    std::map<int, YearTally> tally;
    if (read && ids.size() == 1 && read->read_for.count(ids.front()) && read->kind == kind &&
        read->as_of == as_of && read->excluded == excluded &&
        read->include_as_of == include_as_of) {
        if (const auto found = read->by_employee.find(ids.front());
            found != read->by_employee.end())
            tally = found->second;
    } else {
        db::for_id_chunks(conn,
                          "SELECT substr(r.pay_date, 1, 4) AS d, SUM(pl." + col.accrued +
                              ") AS a, SUM(pl." + col.used +
                              ") AS u FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
                              "WHERE r.status = 'final' AND pl.employee_id IN (%IDS%) AND "
                              "r.pay_date" +
                              on_or_before + " AND r.id <> ? GROUP BY substr(r.pay_date, 1, 4)",
                          ids, {}, {as_of, excluded}, [&](const db::Row& row) {
                              auto& t = tally[year_of(row["d"])];
                              t.accrued += finite(row["a"]);
                              t.used += finite(row["u"]);
                          });
        db::for_id_chunks(
            conn,
            "SELECT substr(adj_date, 1, 4) AS d, SUM(hours) AS h FROM leave_adjustments "
            "WHERE employee_id IN (%IDS%) AND kind = ? AND adj_date" +
                on_or_before + " GROUP BY substr(adj_date, 1, 4)",
            ids, {}, {col.adj_kind, as_of},
            [&](const db::Row& row) { tally[year_of(row["d"])].adjustments += finite(row["h"]); });
        // A database from before corrections existed has none to count; any other failure of
        // this query is an error like the others, never a balance without them.
        if (table_exists(conn, "correction_lines"))
            db::for_id_chunks(
                conn,
                "SELECT substr(c.used_date, 1, 4) AS d, SUM(c." + col.moved +
                    ") AS h FROM correction_lines c JOIN payroll_runs r ON r.id = c.run_id "
                    "WHERE r.status = 'final' AND c.employee_id IN (%IDS%) "
                    "AND c.kind = 'correction' AND c.used_date" +
                    on_or_before + " AND r.id <> ? GROUP BY substr(c.used_date, 1, 4)",
                ids, {}, {as_of, excluded}, [&](const db::Row& row) {
                    const double h = finite(row["h"]);
                    if (h != 0.0)
                        tally[year_of(row["d"])].used += h;
                });
    }

    const int first = tally.empty() ? as_of_year : std::min(tally.begin()->first, as_of_year);
    double running = 0;
    LeaveSummary out;
    for (int y = first; y <= as_of_year; ++y) {
        const auto found = tally.find(y);
        const YearTally t = found == tally.end() ? YearTally{} : found->second;
        const double carry = y == first || frontload
                                 ? 0.0
                                 : taxcalc::carry_over(running, cap_for_year(carryover_cap, y));
        running = carry + t.adjustments + t.accrued - t.used;
        out = {rounding::r4(carry), rounding::r4(t.adjustments), rounding::r4(t.accrued),
               rounding::r4(t.used), rounding::r4(running)};
    }
    return out;
}

BalanceDay balance_day(db::Connection& conn, std::int64_t employee_id, std::string_view today) {
    BalanceDay out{std::string(today), std::nullopt};
    const auto later = conn.query_one(
        "SELECT r.id, substr(r.pay_date, 1, 10) AS d FROM pay_lines pl JOIN payroll_runs r ON "
        "r.id = pl.run_id WHERE r.status = 'final' AND pl.employee_id = ? AND "
        "substr(r.pay_date, 1, 10) > ? ORDER BY r.pay_date DESC, r.id DESC LIMIT 1",
        {employee_id, out.as_of});
    if (later && dates::read_date(later->text("d"))) {
        out.as_of = later->text("d");
        out.run_id = later->integer("id");
    }
    return out;
}

CarryoverCap vacation_cap(const db::Row& emp) {
    if (!emp.has("vac_carryover_cap") || emp.is_null("vac_carryover_cap"))
        return std::monostate{};
    const db::Value& v = emp["vac_carryover_cap"];
    if (auto* s = std::get_if<std::string>(&v); s && text::strip(*s).empty())
        return std::monostate{};
    const auto n = db::value_number(v);
    if (!n || !std::isfinite(*n))
        throw std::invalid_argument("The employee's vacation carryover cap is not a number.");
    return *n;
}

std::optional<SickOpening> sick_opening(const db::Row& emp, int year) {
    if (emp.size() == 0 || !emp.has("sick_opening_set"))
        return std::nullopt;
    // Read as a whole number: a year stored as 2026.0 is still 2026.
    const auto& set = emp["sick_opening_set"];
    std::optional<std::int64_t> answered;
    if (auto* i = std::get_if<std::int64_t>(&set))
        answered = *i;
    else if (auto d = db::value_number(set); d && std::isfinite(*d) && *d == std::trunc(*d))
        answered = static_cast<std::int64_t>(*d);
    if (!answered || *answered == 0 || *answered != year)
        return std::nullopt;
    auto hours = [&](const char* column) {
        if (!emp.has(column) || emp.is_null(column) || emp.text(column).empty())
            return 0.0;
        auto d = db::value_number(emp[column]);
        if (!d || !std::isfinite(*d))
            throw std::invalid_argument(std::string("The employee's ") + column +
                                        " is not a number.");
        return *d;
    };
    return SickOpening{hours("sick_opening_grant"), hours("sick_used_before")};
}

} // namespace tw::engine
