/*
 * Builds the data for one quarter's Michigan unemployment wage report. The stored taxable wages
 * are only a starting point: uia_year counts the wage base over the year up to this quarter, and
 * its count replaces the stored figure for each person it finds. The detail rows, the totals, the
 * contribution and the form values all follow from those counted wages. Notes then explain where
 * the counted wages differ from the stored ones, who was left out and whether the paychecks' own
 * tax fits the rate.
 */
#include "output/reports/uia.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/line/unemployment.hpp"
#include "engine/prior/prior.hpp"
#include "output/figures/employer.hpp"
#include "output/figures/scope.hpp"
#include "output/figures/totals.hpp"
#include "output/figures/uia_wages.hpp"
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

// One row of the summary: label, value and an optional remark, always three cells.
CellRow kv(std::string label, Cell value, std::string note = "") {
    return {std::move(label), std::move(value), std::move(note)};
}

// A rate as a percentage with two decimals: 0.027 reads "2.70".
std::string percent(double rate) {
    return fmt::format("{:.2f}", rate * 100);
}

// The people paid past the UIA wage base by the quarter's end whose taxable wages as counted
// are less than the base (a check lowered by a correction after the base was reached, with no
// later check to take up what it freed), as the note naming each; "" when there is none.
std::string short_of_the_base(const UiaYear& year, double base, int through) {
    // Without a positive base nobody can be short of it.
    if (base <= 0)
        return "";
    std::vector<const PersonYear*> people;
    for (const auto& [id, who] : year)
        people.push_back(&who);
    // The year's map isn't ordered by name, so the people are sorted before the note names them.
    std::stable_sort(people.begin(), people.end(), [](const PersonYear* a, const PersonYear* b) {
        return std::tie(a->last_name, a->first_name) < std::tie(b->last_name, b->first_name);
    });
    std::vector<std::string> named;
    for (const PersonYear* who : people) {
        double subject = 0, taxed = 0;
        // Adds the quarters from the first up to and including `through`.
        for (int q = 0; q < through; ++q) {
            subject += who->quarters[std::size_t(q)].subject;
            taxed += who->quarters[std::size_t(q)].counted;
        }
        // With a base of 9,500, someone paid 10,000 of which 9,400 was counted is named as 100
        // short. Someone paid only 9,000 isn't, having never reached the base. The 0.004 ignores
        // floating-point residue, yet is below one cent, so a real cent still shows.
        if (r2(subject) >= base && base - r2(taxed) > 0.004)
            named.push_back(fmt::format("{} {} ({} short)", who->first_name, who->last_name,
                                        money::dollars(r2(base - taxed))));
    }
    if (named.empty())
        return "";
    return fmt::format("Each employee's first {} of the year is taxable, but the paychecks "
                       "counted less for: {}. Add the difference to the taxable wages before you "
                       "file.",
                       money::whole_dollars(base), text::join(named, ", "));
}

} // namespace

// `q` runs from 1 to 4: it gives the months and indexes the bases and quarters. Social Security
// numbers are masked unless `full_ssn` is set.
Report uia_1028(db::Connection& conn, const db::Row& company, int year, int q, bool full_ssn) {
    // The report takes many queries; held to the end, this lets them all see the same state, so
    // rows and totals can't come from different moments.
    const db::ReadSnapshot one_state(conn);
    // Each wage query below uses this same scope; mixing scopes would make the base count and the
    // detail rows disagree.
    const Scope cids = tax_ids(conn, company);
    const auto [start, end] = quarter_range(year, q);
    // The quarter's rate: one changed after the report was marked filed leaves it as filed.
    const double rate = db::suta_rate_held(conn, company, year, end);

    std::string account = db::column_text(company, "mi_uia_acct");
    if (account.empty())
        account = "-";
    Report r = base(company, "Michigan UIA 1028 - Employer's Quarterly Wage/Tax Report (data)",
                    fmt::format("Quarter {}, {}  |  UIA account {}  |  Contribution rate {}%", q,
                                year, account, percent(rate)));

    // People paid wages for the pay period holding the 12th, family employees whom Michigan
    // unemployment doesn't cover left out.
    std::array<std::int64_t, 3> counts{};
    // The quarter's months are 3q-2, 3q-1 and 3q: for the second quarter the dates are the 12th of
    // months 04, 05 and 06.
    for (int i = 0; i < 3; ++i)
        counts[i] =
            employees_on_date(conn, cids, fmt::format("{}-{:02d}-12", year, 3 * q - 2 + i), true);

    const std::vector<EmployeeTotals> people =
        by_employee(conn, cids, start, end, uia_fields(), false);
    Section detail{
        "Employee wage detail",
        SectionKind::table,
        {"SSN", "Last name", "First name", "Gross wages", "Excess wages", "Taxable wages"},
        {},
        std::nullopt};
    const UiaBases bases = uia_wage_bases(conn, company, cids, year);
    // The bases are held per quarter from index 0, so quarter 1 is at 0.
    const double base = bases[std::size_t(q - 1)];
    const PersonOf person_of = reports::person_of(conn, cids);
    std::vector<std::vector<EmployeeTotals>> quarters;
    // Earlier quarters are needed because wages paid then use up the base first. They go in
    // ascending order with this quarter last, so quarter k sits at index k-1; later quarters
    // aren't read. For the first quarter the loop doesn't run.
    for (int k = 1; k < q; ++k) {
        const auto [first, last] = quarter_range(year, k);
        quarters.push_back(by_employee(conn, cids, first, last, uia_fields(), false));
    }
    quarters.push_back(people);
    const UiaYear year_uia = uia_year(conn, cids, person_of, bases, year, quarters);
    // Where the base counted once moves taxable wages between quarters from where the records
    // hold them, each person is named: earlier pay that takes the base from later paychecks, and
    // wages the records count past the base (with pay before this program or without).
    std::vector<std::string> counted_more, counted_twice, past_the_base;
    std::vector<std::string> left_out;
    double left_out_pay = 0, gross_sum = 0, taxable_sum = 0;
    for (const auto& p : people) {
        const double subject = p.get("suta_subject"), family = p.get("fam_suta_exempt");
        // The stored figure stands only when the person isn't found in the year's count.
        double taxable = p.get("suta_wages");
        if (const auto y = year_uia.find(person_of(p.employee_id)); y != year_uia.end()) {
            const QuarterUia& u = y->second.quarters[std::size_t(q - 1)];
            // Positive when the count finds more taxable wages than are stored: 1,500 counted
            // against 1,000 stored is 500 more. Negative differences are split by whether the
            // person has earlier pay, since each case has its own note. Less than half a cent is
            // ignored.
            const double moved = r2(u.counted - u.stored);
            const std::string name = p.first_name + " " + p.last_name;
            taxable = u.counted;
            if (moved > 0.004)
                counted_more.push_back(fmt::format("{} ({} more)", name, money::dollars(moved)));
            else if (moved < -0.004 && y->second.earlier)
                counted_twice.push_back(
                    fmt::format("{} ({} counted twice)", name, money::dollars(-moved)));
            else if (moved < -0.004)
                past_the_base.push_back(fmt::format("{} ({} over)", name, money::dollars(-moved)));
        }
        // Only family pay in the quarter: not covered employment, so not on the report. Someone
        // who also had covered pay is listed with that pay.
        if (family_only(p)) {
            // Left out before the sums below, so this pay enters neither gross nor taxable wages;
            // it appears only in the note.
            left_out.push_back(p.first_name + " " + p.last_name);
            left_out_pay += family;
            continue;
        }
        // Excess is what the base leaves untaxed: 6,000 of wages with 2,500 taxable shows 3,500.
        detail.rows.push_back({full_ssn ? fmt_ssn(p.ssn) : mask_ssn(p.ssn), p.last_name,
                               p.first_name, subject, r2(subject - taxable), taxable});
        gross_sum += subject;
        taxable_sum += taxable;
    }
    // Excess is taken from the two rounded totals, so gross less excess equals taxable to the cent
    // in the totals row and in the summary.
    const double gross = r2(gross_sum), taxable = r2(taxable_sum);
    const double excess = r2(gross - taxable);
    // The rate is applied once to the total, not per person, so cents rounded on single paychecks
    // don't build up: 12,000.00 at 0.027 gives 324.00.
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
    // The summary goes in before the detail, which is added further down; the order of these calls
    // is the order of the sections.
    r.sections.push_back(std::move(summary));

    r.notes.emplace_back(ZERO_REPORT_NOTE);

    // What the paychecks themselves figured: a rate changed after they were paid shows as a tax
    // that is more than a cent a paycheck away from the rate times their wages.
    double figured_tax = 0, figured_wages = 0;
    std::int64_t n = 0;
    // The sums come in the order the fields are asked for: index 0 is the tax, index 1 the taxable
    // wages. Swapping the names would swap the figures.
    for (const auto& d : sums_by_pay_date(conn, cids, start, end, {"suta", "suta_wages"}, false)) {
        figured_tax += d.sums.sums[0];
        figured_wages += d.sums.sums[1];
        n += d.sums.lines;
    }
    {
        const double tax = r2(figured_tax);
        // Uses the wages as stored, not as counted, because the paychecks figured their tax on
        // those; a moved wage base therefore doesn't set off this note.
        const double expected = rounding::r2_times(r2(figured_wages), rate);
        // Each paycheck may be a cent off through rounding, plus half a cent for the comparison.
        // Ten paychecks allow 0.105: with 10,000.00 of wages at 0.027, a tax of 270.08 passes and
        // 300.00 brings the note. A quarter without lines is skipped.
        if (n != 0 && std::abs(tax - expected) > 0.01 * static_cast<double>(n) + 0.005)
            r.notes.push_back(fmt::format(
                "The paychecks in this quarter figured {} of UIA tax, which is not {}% of their "
                "taxable wages: the {} rate was changed after they were paid. Check the {} rate "
                "in Company Setup against your UIA rate notice.",
                money::dollars(tax), percent(rate), year, year));
    }

    r.sections.push_back(std::move(detail));
    // Looks at the whole year up to this quarter, so a shortfall that arose in an earlier quarter
    // is named here too.
    if (const std::string short_of_base = short_of_the_base(year_uia, base, q);
        !short_of_base.empty())
        r.notes.push_back(short_of_base);
    if (!counted_more.empty())
        r.notes.push_back(fmt::format(
            "The taxable wage base of {} is counted once for each employee over the year, in the "
            "order the wages were paid: pay before Tallyworth paid this quarter comes before the "
            "paychecks that used the base when it was saved later, so this report counts more "
            "than it holds as taxable for {}, and the report of those paychecks' quarter counts "
            "that much less. If this quarter's report was filed already, correct it in MiUI.",
            money::whole_dollars(base), text::join(counted_more, ", ")));
    if (!counted_twice.empty())
        r.notes.push_back(fmt::format(
            "The taxable wage base of {} is counted once for each employee over the year, "
            "across pay before Tallyworth and Tallyworth's paychecks, in the order the wages "
            "were paid: their taxable wages as stored counted it twice for {}, so this report "
            "counts less. Their pay before Tallyworth (saved after paychecks that had already "
            "reached the base) reached it first and counts on the report of its own quarter.",
            money::whole_dollars(base), text::join(counted_twice, ", ")));
    if (!past_the_base.empty())
        r.notes.push_back(fmt::format(
            "The taxable wage base of {} is counted once for each employee over the year: the "
            "paychecks as stored count more than the base had left for {}, so this report "
            "counts less. Check those paychecks' UIA wages.",
            money::whole_dollars(base), text::join(past_the_base, ", ")));
    // Names the people with only family pay, so that their absence from the detail can be
    // explained.
    if (!left_out.empty())
        r.notes.push_back(fmt::format(
            "Not on this report (family employment is not covered by Michigan unemployment, MCL "
            "421.43(g)): {}. Their pay this quarter was {}.",
            text::join(left_out, ", "), money::dollars(r2(left_out_pay))));
    // The due date is figured from the quarter's last month, 3q: month 6 for the second quarter.
    r.notes.push_back(
        fmt::format("{}; file through MiUI. Data worksheet only.",
                    due_after(conn, year, 3 * q, true, "the month after the quarter ends")));

    // The same figures as plain numbers. The rate stays a fraction here, 0.027, where the text of
    // the report shows 2.70%.
    nlohmann::ordered_json form;
    form["contrib"] = contrib;
    form["taxable"] = taxable;
    form["rate"] = rate;
    r.form = std::move(form);
    return r;
}

} // namespace tw::reports
