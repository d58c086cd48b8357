#include "output/reports/uia.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/ytd.hpp"
#include "engine/line/unemployment.hpp"
#include "output/figures/employer.hpp"
#include "output/figures/scope.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/941.hpp"
#include "output/reports/michigan.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::reports {

namespace {

using rounding::r2;

constexpr const char* ZERO_REPORT_NOTE =
    "File this report every quarter, even if $0: a quarter with no wages is filed as a zero "
    "report in MiUI. A missing report can bring a penalty notice.";

CellRow kv(std::string label, Cell value, std::string note = "") {
    return {std::move(label), std::move(value), std::move(note)};
}

// A rate as a percentage with two decimals: 0.027 reads "2.70".
std::string percent(double rate) {
    return fmt::format("{:.2f}", rate * 100);
}

// The people paid past the UIA wage base by the quarter's end whose paychecks counted less than
// the base as taxable wages (a check lowered by a correction after the base was reached, with no
// later check to take up what it freed), as the note naming each; "" when there is none. The
// base is the tax table's for the year; without a table there is nothing to hold them to.
std::string short_of_the_base(db::Connection& conn, const db::Row& company, const Scope& cids,
                              int year, const std::string& quarter_end) {
    double base = 0;
    try {
        base = engine::suta_wage_base(company, tt_for_year(conn, year).figures);
    } catch (const std::exception&) {
        log_ignored("Reading the UIA wage base for the unemployment report");
        return "";
    }
    std::vector<std::string> named;
    for (const auto& p : by_employee(conn, cids, fmt::format("{}-01-01", year), quarter_end,
                                     {"suta_subject", "suta_wages"}, false)) {
        const double subject = r2(p.get("suta_subject")), taxed = r2(p.get("suta_wages"));
        if (subject >= base && base - taxed > 0.004)
            named.push_back(fmt::format("{} {} ({} short)", p.first_name, p.last_name,
                                        money::dollars(r2(base - taxed))));
    }
    if (named.empty())
        return "";
    return fmt::format("Each employee's first {} of the year is taxable, but the paychecks "
                       "counted less for: {}. Add the difference to the taxable wages before you "
                       "file.",
                       money::whole_dollars(base), text::join(named, ", "));
}

// What each employee record's taxable wages of the quarter hold beyond the wage base counted once
// over the year: the base less what the record's earlier quarters counted, against what this
// quarter's paychecks and pay before this program counted. Earlier pay saved after paychecks
// that had used the base can each count it; the report counts it once. Keyed by the person
// (the lowest record id of one full SSN across the employer's companies).
std::map<std::int64_t, double> over_the_base(db::Connection& conn, const Scope& cids, double base,
                                             int year, const std::string& start,
                                             const std::string& end) {
    std::map<std::int64_t, double> out;
    if (base <= 0)
        return out;
    const InScope scope = in(cids);
    const auto person = cids.size() >= 2 ? employer::person_map(conn, ids(cids))
                                         : std::map<std::int64_t, std::int64_t>{};
    // The quarter's own taxable wages per record, beside what came before.
    db::Params q_params = scope.params;
    q_params.emplace_back(start);
    q_params.emplace_back(end);
    db::Params b_params = scope.params;
    b_params.emplace_back(fmt::format("{}-01-01", year));
    b_params.emplace_back(start);
    const std::string sql = fmt::format(
        "SELECT pl.employee_id AS id, COALESCE(SUM(pl.suta_wages),0) AS v FROM {} pl WHERE "
        "pl.company_id {} AND pl.status='final' AND pl.pay_date >= ? AND pl.pay_date {} ? GROUP "
        "BY pl.employee_id",
        engine::lines_sql({"suta_wages"}), scope.sql, "{}");
    std::map<std::int64_t, double> before;
    for (const auto& row : conn.query(fmt::format(fmt::runtime(sql), "<"), b_params))
        before[row.integer("id")] = row.real("v");
    for (const auto& row : conn.query(fmt::format(fmt::runtime(sql), "<="), q_params)) {
        const std::int64_t id = row.integer("id");
        const auto b = before.find(id);
        const double left = std::max(0.0, base - (b == before.end() ? 0.0 : b->second));
        const double over = r2(row.real("v") - left);
        if (over > 0.004) {
            const auto p = person.find(id);
            out[p == person.end() ? id : p->second] += over;
        }
    }
    return out;
}

} // namespace

Report uia_1028(db::Connection& conn, const db::Row& company, int year, int q, bool full_ssn) {
    const db::ReadSnapshot one_state(conn);
    const Scope cids = tax_ids(conn, company);
    const auto [start, end] = quarter_range(year, q);
    const double rate = db::suta_rate_for(conn, company, db::Value{std::int64_t{year}});

    std::string account = db::column_text(company, "mi_uia_acct");
    if (account.empty())
        account = "-";
    Report r = base(company, "Michigan UIA 1028 - Employer's Quarterly Wage/Tax Report (data)",
                    fmt::format("Quarter {}, {}  |  UIA account {}  |  Contribution rate {}%", q,
                                year, account, percent(rate)));

    // People paid wages for the pay period holding the 12th, family employees whom Michigan
    // unemployment doesn't cover left out.
    std::array<std::int64_t, 3> counts{};
    for (int i = 0; i < 3; ++i)
        counts[i] =
            employees_on_date(conn, cids, fmt::format("{}-{:02d}-12", year, 3 * q - 2 + i), true);

    const std::vector<EmployeeTotals> people = by_employee(
        conn, cids, start, end, {"suta_subject", "suta_wages", "fam_suta_exempt"}, false);
    Section detail{
        "Employee wage detail",
        SectionKind::table,
        {"SSN", "Last name", "First name", "Gross wages", "Excess wages", "Taxable wages"},
        {},
        std::nullopt};
    double base = 0;
    try {
        base = engine::suta_wage_base(company, tt_for_year(conn, year).figures);
    } catch (const std::exception&) {
        log_ignored("Reading the UIA wage base for the unemployment report");
    }
    const auto over = over_the_base(conn, cids, base, year, start, end);
    const auto person = cids.size() >= 2 && !over.empty() ? employer::person_map(conn, ids(cids))
                                                          : std::map<std::int64_t, std::int64_t>{};
    std::vector<std::string> counted_once;
    std::vector<std::string> left_out;
    double left_out_pay = 0, gross_sum = 0, taxable_sum = 0;
    for (const auto& p : people) {
        const double subject = p.get("suta_subject"), family = p.get("fam_suta_exempt");
        double taxable = p.get("suta_wages");
        const auto who = person.find(p.employee_id);
        if (const auto o = over.find(who == person.end() ? p.employee_id : who->second);
            o != over.end()) {
            taxable = r2(taxable - o->second);
            counted_once.push_back(fmt::format("{} {} ({} counted twice)", p.first_name,
                                               p.last_name, money::dollars(r2(o->second))));
        }
        // Only family pay in the quarter: not covered employment, so not on the report. Someone
        // who also had covered pay is listed with that pay.
        if (family > 0.004 && std::abs(subject) < 0.005) {
            left_out.push_back(p.first_name + " " + p.last_name);
            left_out_pay += family;
            continue;
        }
        detail.rows.push_back({full_ssn ? fmt_ssn(p.ssn) : mask_ssn(p.ssn), p.last_name,
                               p.first_name, subject, r2(subject - taxable), taxable});
        gross_sum += subject;
        taxable_sum += taxable;
    }
    const double gross = r2(gross_sum), taxable = r2(taxable_sum);
    const double excess = r2(gross - taxable);
    const double contrib = rounding::r2_times(taxable, rate);
    detail.totals =
        CellRow{std::string("TOTAL"), std::string(), std::string(), gross, excess, taxable};

    Section summary{"Summary", SectionKind::kv, {}, {}, std::nullopt};
    for (int i = 0; i < 3; ++i)
        summary.rows.push_back(
            kv(fmt::format("Employees in pay period including the 12th - month {}", i + 1),
               std::to_string(counts[i])));
    summary.rows.push_back(kv("Total gross wages paid this quarter", gross));
    summary.rows.push_back(kv("Wages in excess of taxable wage base", excess));
    summary.rows.push_back(kv("Taxable wages", taxable));
    summary.rows.push_back(kv("Contribution rate", percent(rate) + "%",
                              fmt::format("your {} rate (Company Setup)", year)));
    summary.rows.push_back(kv("Contributions due", contrib, "taxable wages x rate"));
    r.sections.push_back(std::move(summary));

    r.notes.emplace_back(ZERO_REPORT_NOTE);

    // What the paychecks themselves figured: a rate changed after they were paid shows as a tax
    // that is more than a cent a paycheck away from the rate times their wages.
    const InScope scope = in(cids);
    db::Params params = scope.params;
    params.emplace_back(start);
    params.emplace_back(end);
    const auto figured =
        conn.query_one("SELECT COALESCE(SUM(pl.suta),0) AS tax, COALESCE(SUM(pl.suta_wages),0) "
                       "AS wages, COUNT(*) AS n FROM pay_lines pl JOIN payroll_runs r ON "
                       "r.id=pl.run_id WHERE r.company_id " +
                           scope.sql + " AND r.status='final' AND r.pay_date BETWEEN ? AND ?",
                       params);
    if (figured) {
        const std::int64_t n = figured->integer("n");
        const double tax = r2(db::number_or_zero(*figured, "tax"));
        const double expected = rounding::r2_times(db::number_or_zero(*figured, "wages"), rate);
        if (n != 0 && std::abs(tax - expected) > 0.01 * static_cast<double>(n) + 0.005)
            r.notes.push_back(fmt::format(
                "The paychecks in this quarter figured {} of UIA tax, which is not {}% of their "
                "taxable wages: the {} rate was changed after they were paid. Check the {} rate "
                "in Company Setup against your UIA rate notice.",
                money::dollars(tax), percent(rate), year, year));
    }

    r.sections.push_back(std::move(detail));
    if (const std::string short_of_base = short_of_the_base(conn, company, cids, year, end);
        !short_of_base.empty())
        r.notes.push_back(short_of_base);
    if (!counted_once.empty())
        r.notes.push_back(fmt::format(
            "The taxable wage base of {} is counted once for each employee over the year, "
            "across pay before Tallyworth and Tallyworth's paychecks: their taxable wages as "
            "stored counted it twice for {}, so this report counts less. Check their pay before "
            "Tallyworth (saved after paychecks that had already reached the base).",
            money::whole_dollars(base), text::join(counted_once, ", ")));
    if (!left_out.empty())
        r.notes.push_back(fmt::format(
            "Not on this report (family employment is not covered by Michigan unemployment, MCL "
            "421.43(g)): {}. Their pay this quarter was {}.",
            text::join(left_out, ", "), money::dollars(r2(left_out_pay))));
    r.notes.push_back(fmt::format("Due the {} of the month after the quarter ends (file through "
                                  "MiUI). Data worksheet only.",
                                  ordinal(due_days(conn).second)));

    nlohmann::ordered_json form;
    form["contrib"] = contrib;
    form["taxable"] = taxable;
    form["rate"] = rate;
    r.form = std::move(form);
    return r;
}

} // namespace tw::reports
