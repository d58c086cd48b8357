/*
 * Works out, person by person and quarter by quarter, how much unemployment wage counts as
 * taxable, then totals it for the amount due. The caller reads per-person quarter records with
 * uia_fields, gets a key from person_of and bases from uia_wage_bases, and hands them to uia_year.
 * That walks each person's quarters in order, because what one quarter counts lowers the room left
 * for the next. uia_quarters_due runs the whole chain itself for the tax payments.
 */
#include "output/figures/uia_wages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/decimal.hpp"
#include "core/log.hpp"
#include "core/rounding.hpp"
#include "engine/base/employer.hpp"
#include "engine/line/unemployment.hpp"
#include "engine/prior/prior.hpp"
#include "output/figures/record.hpp"
#include "output/figures/totals.hpp"

namespace tw::reports {

using rounding::r2;

PersonOf person_of(db::Connection& conn, const Scope& company_ids) {
    // With a single company the map stays empty, and PersonOf then returns each record id
    // unchanged.
    return PersonOf{company_ids.size() >= 2 ? kept_person_map(conn, company_ids)
                                            : std::map<std::int64_t, std::int64_t>{}};
}

const std::vector<std::string>& uia_fields() {
    static const std::vector<std::string> fields{"suta_subject", "suta_wages", "fam_suta_exempt"};
    return fields;
}

// Starts at zero, so a quarter whose table can't be read keeps 0 and uia_year takes its wages as
// stored. A database error is passed on instead of passing for a missing base.
UiaBases uia_wage_bases(db::Connection& conn, const db::Row& company, const Scope& cids, int year) {
    UiaBases out{};
    for (int q = 1; q <= 4; ++q) {
        const auto [first, last] = quarter_range(year, q);
        try {
            out[std::size_t(q - 1)] =
                engine::suta_wage_base(company, tt_for_span(conn, cids, first, last).figures);
        } catch (const db::DatabaseError&) {
            throw;
        } catch (const std::exception&) {
            log_ignored("Reading the UIA wage base for the unemployment report");
        }
    }
    return out;
}

UiaYear uia_year(db::Connection& conn, const Scope& cids, const PersonOf& key,
                 const UiaBases& bases, int year,
                 const std::vector<std::vector<EmployeeTotals>>& quarters) {
    UiaYear out;
    const int through = static_cast<int>(quarters.size());
    // Checked before `through` picks the end date below and before it indexes the four-quarter
    // array.
    if (through < 1 || through > 4)
        throw std::invalid_argument("A year has quarters 1 to 4.");
    for (int q = 1; q <= through; ++q) {
        for (const auto& p : quarters[std::size_t(q - 1)]) {
            PersonYear& who = out[key(p.employee_id)];
            if (who.last_name.empty() && who.first_name.empty()) {
                who.last_name = p.last_name;
                who.first_name = p.first_name;
            }
            QuarterUia& u = who.quarters[std::size_t(q - 1)];
            u.subject += p.get("suta_subject");
            u.stored += p.get("suta_wages");
        }
    }
    const InScope scope = in(cids);
    db::Params params = scope.params;
    params.emplace_back(fmt::format("{}-01-01", year));
    params.emplace_back(quarter_range(year, through).second);
    // Month plus 2, divided by 3 in whole numbers, gives the quarter: March is 5 / 3 = 1, April 6
    // / 3 = 2.
    for (const auto& row : conn.query(
             "SELECT p.employee_id AS id, (CAST(substr(p.through_date,6,2) AS INTEGER) + 2) / 3 "
             "AS q, COALESCE(SUM(p.suta_subject),0) AS s, COALESCE(SUM(p.suta_wages),0) AS w "
             "FROM " +
                 prior::earlier_sql() + " p WHERE p.company_id " + scope.sql +
                 " AND p.through_date BETWEEN ? AND ? GROUP BY p.employee_id, q",
             params)) {
        const std::int64_t q = row.integer("q");
        if (q < 1 || q > through)
            continue;
        PersonYear& who = out[key(row.integer("id"))];
        QuarterUia& u = who.quarters[std::size_t(q - 1)];
        u.earlier_subject += row.real("s");
        u.earlier_stored += row.real("w");
        u.earlier = who.earlier = true;
    }
    for (auto& [id, who] : out) {
        double used = 0;
        for (std::size_t i = 0; i < who.quarters.size(); ++i) {
            QuarterUia& u = who.quarters[i];
            const double base = bases[i];
            // Wages counted here don't add to `used`, so a quarter without a base takes no room
            // from later ones.
            if (base <= 0) {
                u.counted = r2(u.stored);
                u.earlier_counted = r2(u.earlier_stored);
                continue;
            }
            // Bases can differ by quarter, so `used` may already exceed this one; the room then
            // stops at zero.
            const double room = std::max(0.0, base - used);
            const double earlier = std::min(std::max(0.0, u.earlier_subject), room);
            const double checks = u.stored - u.earlier_stored; // repayments off
            // With base 9000 and 7000 used, room is 2000. Earlier pay of 1500 goes first, so
            // checks that figured 1200 count only 500, and `used` reaches 9000. Checks below zero
            // after repayments pass through and give room back.
            u.counted = r2(earlier + std::min(checks, std::max(0.0, room - earlier)));
            u.earlier_counted = r2(earlier);
            used += u.counted;
        }
    }
    return out;
}

// The margins of about half a cent absorb floating-point residue. Someone with both family and
// covered wages stays on the report.
bool family_only(const EmployeeTotals& p) {
    return p.get("fam_suta_exempt") > 0.004 && std::abs(p.get("suta_subject")) < 0.005;
}

// `year` must reach quarter `q`: a person found there with that quarter not loaded counts 0, and
// the stored wages are used only when the person is absent.
double counted_taxable(const UiaYear& year, const PersonOf& key, const EmployeeTotals& p, int q) {
    const auto y = year.find(key(p.employee_id));
    return y == year.end() ? p.get("suta_wages") : y->second.quarters[std::size_t(q - 1)].counted;
}

std::array<UiaQuarterDue, 4> uia_quarters_due(db::Connection& conn, const db::Row& company,
                                              int year, double rate) {
    const Scope cids = tax_ids(conn, company);
    std::vector<std::vector<EmployeeTotals>> quarters;
    for (int q = 1; q <= 4; ++q) {
        const auto [start, end] = quarter_range(year, q);
        quarters.push_back(by_employee(conn, cids, start, end, uia_fields(), false));
    }
    const PersonOf key = person_of(conn, cids);
    const UiaYear people =
        uia_year(conn, cids, key, uia_wage_bases(conn, company, cids, year), year, quarters);
    std::array<UiaQuarterDue, 4> out{};
    for (int q = 1; q <= 4; ++q) {
        UiaQuarterDue& due = out[std::size_t(q - 1)];
        double taxable = 0, earlier = 0;
        for (const auto& p : quarters[std::size_t(q - 1)]) {
            if (family_only(p))
                continue;
            taxable += counted_taxable(people, key, p, q);
            if (const auto y = people.find(key(p.employee_id)); y != people.end()) {
                const QuarterUia& u = y->second.quarters[std::size_t(q - 1)];
                earlier += u.earlier_counted;
                due.earlier = due.earlier || u.earlier;
            }
        }
        due.taxable = r2(taxable);
        due.earlier_taxable = r2(earlier);
        // The rate applies to the rounded total, not per person: 10000.00 at 0.027 gives 270.00.
        due.contributions = rounding::r2_times(due.taxable, rate);
    }
    return out;
}

} // namespace tw::reports
