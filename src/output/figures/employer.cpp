/*
 * Reads that lift one company's payroll data to the group of companies filed as one employer,
 * passed around as a Scope of company ids. The person map ties together employee ids that belong
 * to one person; merging report rows and counting paid employees both go through it, and an id the
 * map lacks stands for itself. Two answers are held in static memos shared by all calls, so each
 * key must spell out every argument that can change the answer. The count checks its date, looks
 * in its memo and runs its queries only on a miss.
 */
#include "output/figures/employer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "engine/base/employer.hpp"
#include "output/figures/kept.hpp"

namespace tw::reports {

// Fields are matched by exact name. A field that was not asked for and a sum that came to zero
// look the same to the caller.
double EmployeeTotals::get(std::string_view field) const {
    for (const auto& [f, v] : sums)
        if (f == field)
            return v;
    return 0.0;
}

Scope tax_ids(db::Connection& conn, const db::Row& company) {
    return employer::tax_ids(conn, company);
}

std::map<std::int64_t, std::int64_t> kept_person_map(db::Connection& conn,
                                                     const Scope& company_ids) {
    // The ids go into the key in the order given, each closed by a comma, so ids 1 and 23
    // ("1,23,") can't be taken for 12 and 3 ("12,3,").
    static StandingMemo<std::map<std::int64_t, std::int64_t>> memo;
    std::string asked;
    for (const std::int64_t id : ids(company_ids))
        asked += fmt::format("{},", id);
    return while_standing(memo, conn, asked,
                          [&] { return employer::person_map(conn, ids(company_ids)); });
}

db::Rows group_companies(db::Connection& conn, const Scope& company_ids) {
    const InScope scope = in(company_ids);
    return conn.query("SELECT * FROM companies WHERE id " + scope.sql + " ORDER BY id",
                      scope.params);
}

namespace {

// Matches sums by field name, not by position, so the two rows need not list the same fields in
// the same order. Each addition is rounded at once, so the order in which rows are added is part
// of the result.
void add_sums(EmployeeTotals& into, const EmployeeTotals& later) {
    for (const auto& [field, value] : later.sums) {
        bool found = false;
        for (auto& [f, v] : into.sums)
            if (f == field) {
                // Four places on the binary value, as report sums have always been kept.
                v = rounding::half_even_on_binary(v + value, 4);
                found = true;
                break;
            }
        // A field the first row lacks goes to the end, rounded as an added one would be, so the
        // order of the sums already there stays put.
        if (!found)
            into.sums.emplace_back(field, rounding::half_even_on_binary(value, 4));
    }
}

// Cities are matched on their exact text: wages with no city named ("") add up among themselves
// and never join a named city. A city new to the person is copied over as it is, and only added
// amounts are rounded here.
void add_localities(EmployeeTotals& into, const EmployeeTotals& later) {
    for (const auto& loc : later.localities) {
        bool found = false;
        for (auto& mine : into.localities)
            if (mine.city == loc.city) {
                mine.wages = rounding::r2(mine.wages + loc.wages);
                mine.tax = rounding::r2(mine.tax + loc.tax);
                found = true;
                break;
            }
        if (!found)
            into.localities.push_back(loc);
    }
}

} // namespace

std::vector<EmployeeTotals> merge_people(db::Connection& conn, const Scope& company_ids,
                                         const std::vector<EmployeeTotals>& rows) {
    const auto people = kept_person_map(conn, company_ids);
    std::vector<EmployeeTotals> out;
    std::map<std::int64_t, std::size_t> at; // person -> their row in `out`
    for (const auto& row : rows) {
        const auto found = people.find(row.employee_id);
        // An employee the map does not know is their own person, so their row is kept and not
        // dropped.
        const std::int64_t person = found == people.end() ? row.employee_id : found->second;
        const auto seen = at.find(person);
        if (seen == at.end()) {
            // The index is taken before the push, so it points at the row about to be added.
            // Positions are kept and not pointers, because `out` may move its rows as it grows. If
            // the map sends 4 and 9 to one person, rows for 4, 7 and 9 give two rows: 4 with 9
            // added, then 7.
            at.emplace(person, out.size());
            out.push_back(row);
            continue;
        }
        EmployeeTotals& first = out[seen->second];
        add_sums(first, row);
        add_localities(first, row);
        if (first.city_name.empty() && !row.city_name.empty())
            first.city_name = row.city_name;
    }
    return out;
}

namespace {

std::int64_t read_employees_on_date(db::Connection& conn, const Scope& company_ids,
                                    const std::string& date, bool uia) {
    const auto day = std::chrono::year_month_day(dates::parse_date(date));
    const InScope scope = in(company_ids);
    // The date is bound twice, after the company ids, to match the order of the placeholders: once
    // against the period's start and once against its end. A biweekly payroll without a period
    // start, paid on 2024-03-15, is taken to start 13 days earlier, on 2024-03-02.
    db::Params params = scope.params;
    params.emplace_back(date);
    params.emplace_back(date);
    // Only a line that paid wages counts as someone paid for the period; a family flag stored
    // as '' is no flag.
    // A past payroll kept from another program without its period is taken as paying back one
    // pay period of its group from its pay date, the pay date counted.
    // The payrolls whose period holds the date first, from their own index, then their lines by
    // payroll: the lines of the rest of the year are never read.
    std::vector<std::int64_t> runs;
    for (const auto& row :
         conn.query("SELECT r.id AS id FROM payroll_runs r JOIN companies c ON c.id=r.company_id "
                    "LEFT JOIN pay_groups g ON g.id=r.pay_group_id AND g.company_id=r.company_id "
                    "WHERE r.company_id " +
                        scope.sql +
                        " AND r.status='final' AND COALESCE(NULLIF(r.period_start,''), "
                        "date(r.pay_date, '-' || CASE COALESCE(NULLIF(g.pay_frequency,''), "
                        "c.pay_frequency) WHEN 'biweekly' THEN 13 WHEN 'semimonthly' THEN 14 WHEN "
                        "'monthly' THEN 30 ELSE 6 END || ' days'))<=? AND "
                        "COALESCE(NULLIF(r.period_end,''), "
                        "r.pay_date)>=?",
                    params))
        runs.push_back(row.integer("id"));
    // A set over all the batches, so someone with lines in several payrolls holding the date
    // counts once even when those payrolls fall in different statements.
    std::set<std::int64_t> found;
    // At most a few hundred payrolls a statement: SQLite takes 999 values.
    for (std::size_t at = 0; at < runs.size(); at += 400) {
        // With 900 payrolls the batches are 400, 400 and 100; the min stops the last one at the
        // end of the list.
        const InScope which =
            in(Scope(runs.begin() + static_cast<std::ptrdiff_t>(at),
                     runs.begin() + static_cast<std::ptrdiff_t>(std::min(runs.size(), at + 400))));
        std::string sql = "SELECT DISTINCT pl.employee_id AS employee_id FROM pay_lines pl WHERE "
                          "pl.run_id " +
                          which.sql + " AND COALESCE(pl.gross,0) > 0";
        if (uia)
            sql += " AND COALESCE(NULLIF(pl.fam_suta_exempt,''),0)=0";
        for (const auto& row : conn.query(sql, which.params))
            found.insert(row.integer("employee_id"));
    }
    // Earlier pay is looked at only when no line was found in any company of the scope, so one
    // matching line keeps all prior wages out of the count.
    if (found.empty()) {
        const int year = static_cast<int>(day.year());
        // Whole-number division: May gives (5 - 1) / 3 + 1 = 2, and December gives 11 / 3 + 1 = 4.
        const int quarter = (static_cast<int>(static_cast<unsigned>(day.month())) - 1) / 3 + 1;
        db::Params before = scope.params;
        before.emplace_back(std::int64_t{year});
        before.emplace_back(std::int64_t{quarter});
        before.emplace_back(date);
        for (const auto& row : conn.query(
                 "SELECT DISTINCT employee_id FROM prior_wages WHERE company_id " + scope.sql +
                     " AND year=? AND quarter=? AND through_date>=? AND "
                     "COALESCE(gross,0)>0",
                 before))
            found.insert(row.integer("employee_id"));
    }
    // Employee ids become persons only when several companies are in the scope; for a single
    // company the ids are counted as found.
    if (company_ids.size() > 1 && !found.empty()) {
        const auto people = kept_person_map(conn, company_ids);
        std::set<std::int64_t> persons;
        for (std::int64_t id : found) {
            const auto p = people.find(id);
            persons.insert(p == people.end() ? id : p->second);
        }
        return static_cast<std::int64_t>(persons.size());
    }
    return static_cast<std::int64_t>(found.size());
}

} // namespace

std::int64_t employees_on_date(db::Connection& conn, const Scope& company_ids,
                               const std::string& date, bool uia) {
    static_cast<void>(dates::parse_date(date)); // refuses what is not a date first
    static StandingMemo<std::int64_t> memo;
    // The exempt flag is part of the key, or the count with family lines and the one without would
    // answer for each other.
    std::string asked = fmt::format("{}\n{}\n", date, uia ? 1 : 0);
    for (const std::int64_t id : ids(company_ids))
        asked += fmt::format("{},", id);
    return while_standing(memo, conn, asked,
                          [&] { return read_employees_on_date(conn, company_ids, date, uia); });
}

} // namespace tw::reports
