#include "output/reports/941.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/ytd.hpp"
#include "engine/corrections/cash_wages.hpp"
#include "engine/prior/imported.hpp"
#include "engine/prior/prior.hpp"
#include "output/figures/employer.hpp"
#include "output/figures/totals.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock.hpp"

namespace tw::reports {

namespace {

using rounding::r2;

double fica_rate(const nlohmann::json& fica, const char* key) {
    if (!fica.contains(key) || !fica[key].is_number())
        return 0.0;
    return fica[key].get<double>();
}

std::string rate_note(double rate) {
    return fmt::format("x {:.3f}", rate);
}

db::Params scope_and(const InScope& scope, const std::string& a, const std::string& b) {
    db::Params p = scope.params;
    p.emplace_back(a);
    p.emplace_back(b);
    return p;
}

// One note naming the employees whose social security wages of the year, through the quarter's
// last day, pass the year's base: line 5a then carries wages above it.
std::optional<std::string> over_ss_base_note(db::Connection& conn, const db::Row& company,
                                             const Scope& cids, int year, const std::string& last) {
    const double base = ss_wage_base_paid(conn, company, cids, year);
    if (base <= 0)
        return std::nullopt;
    std::vector<std::int64_t> over;
    for (const auto& [id, sums] :
         sums_by_record(conn, cids, fmt::format("{}-01-01", year), last, {"ss_wages"}))
        if (sums.sums.front() > base + 0.005)
            over.push_back(id);
    if (over.empty())
        return std::nullopt;
    // Those who still have a record, in name order.
    const InScope which = in(over);
    std::vector<std::string> names;
    for (const auto& row :
         conn.query("SELECT last_name, first_name, employee_number FROM employees WHERE id " +
                        which.sql + " ORDER BY last_name, first_name, id",
                    which.params))
        names.push_back(name(row));
    if (names.empty())
        return std::nullopt;
    return fmt::format("Social security wages of {} for {} pass the wage base of {} by the end of "
                       "this quarter, so line 5a holds wages above it: check their pay before "
                       "Tallyworth and paychecks of the year before filing.",
                       text::join(names, "; "), year, money::grouped(base));
}

// Social security withheld in the quarter beyond 6.2% of the social security wages, for each
// person whose share is more than rounding can make (half a cent a paycheck stays under ten
// cents a quarter): earlier pay saved after this program's paychecks had used the wage base
// keeps the tax the old payroll withheld on wages the base no longer covers.
struct OverCollected {
    std::string who;
    double employee = 0, employer = 0;
};
constexpr double OVER_PER_PERSON = 0.10;

std::vector<OverCollected> over_collected_ss(db::Connection& conn, const Scope& cids,
                                             const std::string& first, const std::string& last,
                                             double ss_rate) {
    std::vector<OverCollected> out;
    for (const auto& p : by_employee(conn, cids, first, last,
                                     {"ss", "er_ss", "ss_wages", "uncoll_ss_tips"}, false)) {
        // The tax due exactly, and each difference rounded once.
        const double due = rounding::exact(8, {p.get("ss_wages"), ss_rate});
        const double ee = rounding::exact(2, {p.get("ss") + p.get("uncoll_ss_tips") - due});
        const double er = rounding::exact(2, {p.get("er_ss") - due});
        if (ee > OVER_PER_PERSON || er > OVER_PER_PERSON)
            out.push_back({name(p.last_name, p.first_name, p.employee_number), std::max(0.0, ee),
                           std::max(0.0, er)});
    }
    return out;
}

// The figures of a line's Form 941 liability (LIAB_941), and their sum in one group of lines.
const std::vector<std::string>& liability_figures() {
    static const std::vector<std::string> f{"fit",      "ss",          "er_ss",
                                            "medicare", "er_medicare", "addl_medicare"};
    return f;
}
double liability_of(const PaySums& s) {
    double v = 0;
    for (const double x : s.sums)
        v += x;
    return v;
}

// The quarter's pay by pay date with the figures of its liability.
std::vector<PayDateSums> liability_days(db::Connection& conn, const Scope& cids,
                                        const std::string& start, const std::string& end) {
    return sums_by_pay_date(conn, cids, start, end, liability_figures());
}

double month_liability(db::Connection& conn, const Scope& cids,
                       const std::vector<PayDateSums>& days, int year, int month) {
    const auto [s, e] = month_range(year, month);
    double v = 0;
    for (const auto& d : days)
        if (d.pay_date >= s && d.pay_date <= e)
            v += liability_of(d.sums);
    for (const auto& w : corrections::same_year_cash(conn, cids, s, e))
        v -= w.liability_941();
    return r2(v);
}

// The pay-before-this-program rows of the scope with a date in the span.
std::int64_t earlier_rows(db::Connection& conn, const InScope& scope, const std::string& first,
                          const std::string& last) {
    const auto row = conn.query_one("SELECT COUNT(*) AS n FROM prior_wages WHERE company_id " +
                                        scope.sql + " AND through_date BETWEEN ? AND ?",
                                    scope_and(scope, first, last));
    return row ? row->integer("n") : 0;
}

// The note on a line 7 beyond fractions of cents, naming what its figures come from: the
// quarter's paychecks, pay before Tallyworth entered as totals, or both.
std::string line7_note(double l7, std::int64_t paychecks, std::int64_t earlier) {
    if (paychecks == 0)
        return fmt::format(
            "Line 7 is {}: this quarter has no Tallyworth paychecks, only pay before Tallyworth, "
            "and fractions of cents make a few cents at most, so check the social security and "
            "Medicare withheld and the wages of the pay before Tallyworth before filing.",
            money::grouped(l7));
    return fmt::format(
        "Line 7 is {}, more than fractions of cents can make on {}{}: it should be a few cents "
        "at most, so check the {} social security and Medicare figures before filing.",
        money::grouped(l7), text::counted(paychecks, "paycheck"),
        earlier > 0 ? " and the pay before Tallyworth" : "",
        earlier > 0 ? "paychecks' and the pay before Tallyworth's" : "paychecks'");
}

CellRow kv(std::string label, Cell value, std::string note = "") {
    return {std::move(label), std::move(value), std::move(note)};
}

} // namespace

double addl_medicare_wages(db::Connection& conn, const Scope& company_ids, const std::string& start,
                           const std::string& end, const nlohmann::json& fica) {
    const double rate = fica_rate(fica, "addl_medicare_rate");
    if (rate == 0.0)
        return 0.0;
    double wages = 0, tax_only = 0;
    for (const auto& d : liability_days(conn, company_ids, start, end)) {
        wages += d.sums.addl_wages;
        tax_only += d.sums.addl_tax_only;
    }
    double v = wages + tax_only / rate;
    for (const auto& w : corrections::same_year_cash(conn, ids(company_ids), start, end))
        v -= w.get("addl_med_wages");
    return r2(v);
}

std::pair<double, std::string> deposits_for_quarter(db::Connection& conn, const Scope& company_ids,
                                                    int year, int q, const std::string& kind) {
    const auto [first, last] = quarter_range(year, q);
    std::vector<std::string> keys{fmt::format("{}-Q{}", year, q)};
    if (kind == "941")
        for (int m = 3 * q - 2; m <= 3 * q; ++m) {
            keys.push_back(fmt::format("{}-{:02d}", year, m));
            keys.push_back(fmt::format("{}-{:02d}-nd", year, m));
        }
    const InScope scope = in(company_ids);
    db::Params params = scope.params;
    params.emplace_back(kind);
    double logged = 0;
    // A payment made online or through the bank is a deposit, even for an amount that could
    // have waited for the return; a check goes with the return and pays its balance due, and so
    // does a payment of no stated method marked as sent with the return.
    for (const auto& row :
         conn.query("SELECT period_key, amount FROM tax_payments WHERE company_id " + scope.sql +
                        " AND kind=? AND COALESCE(method,'')<>'check' AND "
                        "NOT (COALESCE(with_return,0)=1 AND COALESCE(method,'')='')",
                    params)) {
        const std::string key = db::column_text(row, "period_key");
        bool counts = std::find(keys.begin(), keys.end(), key) != keys.end();
        // A semiweekly depositor's payment is keyed by its payday.
        if (!counts && kind == "941" && key.size() == 10 && key >= first && key <= last)
            counts = true;
        if (counts)
            logged += db::number_or_zero(row, "amount");
    }
    double before = 0;
    for (const auto id : ids(company_ids))
        before += prior::deposits_before(conn, {id}, year, q, kind);
    return {r2(logged + before), deposits_note(before)};
}

std::string deposits_note(double paid_before) {
    std::string note = "from your Tax Payments log";
    if (paid_before != 0.0)
        note += " + " + money::grouped(paid_before) + " paid before Tallyworth";
    return note + "; check it against EFTPS";
}

Report form_941(db::Connection& conn, const db::Row& company, int year, int q) {
    // One state for every figure: a payroll finished meanwhile can't put line 12 and the
    // month totals out of step.
    const db::ReadSnapshot one_state(conn);
    const Scope cids = tax_ids(conn, company);
    const InScope scope = in(cids);
    const auto [first, last] = quarter_range(year, q);
    const nlohmann::json data = tt_for_span(conn, cids, first, last).data;
    const nlohmann::json fica = data.contains("fica") ? data["fica"] : nlohmann::json::object();
    const double ss_rate = fica.at("ss_rate").get<double>();
    const double med_rate = fica.at("medicare_rate").get<double>();
    const double addl_rate = fica_rate(fica, "addl_medicare_rate");
    const double next_day = taxpay::table_number(data, "deposits", "next_day_threshold", 100000);
    const double with_return =
        taxpay::table_number(data, "deposits", "quarterly_pay_with_return_threshold", 2500);
    const Totals t = totals(conn, cids, first, last,
                            {"fit_wages", "fit", "ss_wages", "med_wages", "ss_tips",
                             "uncoll_ss_tips", "uncoll_med_tips", "uncoll_addl_tips", "ss", "er_ss",
                             "medicare", "er_medicare", "addl_medicare"});
    const std::string twelfth = fmt::format("{}-{:02d}-12", year, 3 * q);
    const auto repaid = corrections::same_year_cash(conn, cids, first, last);

    Report r = base(company, "Form 941 Worksheet - Employer's Quarterly Federal Tax Return",
                    fmt::format("Quarter {}, {}  ({} to {})", q, year, first, last));

    // Part 1, each figure rounded where it is named.
    const double addl_wages = addl_medicare_wages(conn, cids, first, last, fica);
    const double ss_tips = r2(t.get("ss_tips"));
    const double uncoll =
        r2(t.get("uncoll_ss_tips") + t.get("uncoll_med_tips") + t.get("uncoll_addl_tips"));
    const double l5a1 = r2(t.get("ss_wages") - ss_tips);
    const double l5a = rounding::r2_times(l5a1, ss_rate, 2);
    const double l5b = rounding::r2_times(ss_tips, ss_rate, 2);
    const double l5c = rounding::r2_times(r2(t.get("med_wages")), med_rate, 2);
    const double l5d = rounding::r2_times(r2(addl_wages), addl_rate);
    const double l5e = r2(l5a + l5b + l5c + l5d);
    const double l6 = r2(t.get("fit") + l5e);
    const double actual = r2(t.get("ss") + t.get("er_ss") + t.get("medicare") +
                             t.get("er_medicare") + t.get("addl_medicare"));
    const double l9 = r2(-uncoll) + 0.0; // never a negative zero
    const double l7 = r2(actual + uncoll - l5e);
    const double l10 = r2(l6 + l7 + l9);
    const double l12 = l10;
    const auto [l13, l13_note] = deposits_for_quarter(conn, cids, year, q, "941");
    const std::int64_t l1 = employees_on_date(conn, cids, twelfth);
    // Fractions of cents are at most half a cent per tax figure per paycheck; more means a
    // paycheck's tax does not match its wages, which line 7 must not quietly absorb.
    const bool l7_beyond_cents = std::abs(l7) > 0.025 * static_cast<double>(t.line_count) + 0.005;
    const auto over = over_collected_ss(conn, cids, first, last, ss_rate);
    double over_total = 0;
    for (const auto& o : over)
        over_total += o.employee + o.employer;
    over_total = r2(over_total);
    const bool l7_is_over =
        l7_beyond_cents && !over.empty() &&
        std::abs(l7 - over_total) <= 0.025 * static_cast<double>(t.line_count) + 0.005;
    const std::string l7_label =
        !l7_beyond_cents ? "Line 7  Current quarter's adjustment for fractions of cents"
        : l7_is_over     ? "Line 7  Current quarter's adjustment: social security over-collected"
                           " above the wage base"
                         : "Line 7  Current quarter's adjustment: more than fractions of cents";

    Section p1{"Part 1", SectionKind::kv, {}, {}, std::nullopt};
    p1.rows = {
        kv("Line 1  Number of employees paid for the pay period including " + twelfth,
           std::to_string(l1)),
        kv("Line 2  Wages, tips, and other compensation", t.get("fit_wages"),
           "Federal taxable wages"),
        kv("Line 3  Federal income tax withheld", t.get("fit")),
        kv("Line 5a Taxable social security wages  (col 1)", l5a1, rate_note(ss_rate * 2)),
        kv("Line 5a (col 2)", l5a),
        kv("Line 5b Taxable social security tips", ss_tips, rate_note(ss_rate * 2)),
        kv("Line 5b (col 2)", l5b),
        kv("Line 5c Taxable Medicare wages & tips  (col 1)", t.get("med_wages"),
           rate_note(med_rate * 2)),
        kv("Line 5c (col 2)", l5c),
        kv("Line 5d Wages subject to Additional Medicare Tax  (col 1)", addl_wages,
           rate_note(addl_rate)),
        kv("Line 5d (col 2)", l5d),
        kv("Line 5e Total social security and Medicare taxes", l5e, "5a + 5b + 5c + 5d"),
        kv("Line 6  Total taxes before adjustments", l6, "Line 3 + 5e"),
        kv(l7_label, l7, "actual withheld/paid minus line 5e"),
        kv("Line 8  Sick pay adjustment", 0.0),
        kv("Line 9  Tips and group-term life insurance adjustment", l9,
           uncoll != 0.0 ? "uncollected employee social security and Medicare (with Additional "
                           "Medicare) on tips"
                         : ""),
        kv("Line 10 Total taxes after adjustments", l10, "Lines 6 + 7 + 8 + 9"),
        kv("Line 11 Qualified small business payroll tax credit (Form 8974)", 0.0,
           "enter if applicable"),
        kv("Line 12 Total taxes after adjustments and nonrefundable credits", l12),
        kv("Line 13 Total deposits for this quarter", l13, l13_note),
        kv(l12 >= l13 ? "Line 14 Balance due" : "Line 15 Overpayment", r2(std::abs(l12 - l13)),
           "line 12 minus line 13"),
    };
    r.sections.push_back(std::move(p1));

    // Line 16: the three months' liabilities.
    const std::vector<PayDateSums> pay_days = liability_days(conn, cids, first, last);
    std::array<double, 3> months{};
    for (int i = 0; i < 3; ++i)
        months[i] = month_liability(conn, cids, pay_days, year, 3 * q - 2 + i);
    const double month_total = r2(months[0] + months[1] + months[2]);

    // Part 2: which depositor the quarter makes the employer (Pub. 15 section 11).
    // One schedule answers the four questions, reading the employer's pay once.
    taxpay::Schedule schedule(conn, company);
    std::vector<taxpay::Trigger> kept;
    for (auto& tr : schedule.triggers(year, next_day))
        if (tr.payday <= last)
            kept.push_back(std::move(tr));
    // The setting that held for this quarter: one changed after its return was marked filed
    // leaves it as filed.
    const bool semiweekly = schedule.semiweekly(year, next_day) ||
                            taxpay::setting_semiweekly_in(conn, company, year, q) || !kept.empty();
    const auto lookback = schedule.lookback_semiweekly(year);
    std::string type = taxpay::setting_in(conn, company, year, q);
    if (!type.empty())
        type[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    // A monthly answer resting on a lookback period whose tax isn't fully known is said to be
    // unsure, never given as certain.
    const std::string why =
        lookback ? fmt::format("treated as semiweekly for {}: lookback period total {} is over "
                               "{} (Pub 15 section 11)",
                               year, money::dollars(lookback->total),
                               money::whole_dollars(lookback->threshold))
        : !semiweekly && !schedule.lookback_known(year)
            ? std::string("the lookback period's Form 941 tax isn't fully known, so check your "
                          "schedule (Pub 15 section 11)")
            : std::string();
    bool next_day_here = false;
    for (const auto& tr : kept)
        if (tr.payday >= first)
            next_day_here = true;
    const int py = q == 1 ? year - 1 : year;
    const int pq = q == 1 ? 4 : q - 1;
    const prior::Liability prev =
        prior::employer_quarter_liability(conn, company, py, pq, timeclock::company_today(company));
    const bool prev_small = prev.known && prev.amount < with_return;

    std::string line16, record;
    Section p2{
        "Part 2 - Deposit schedule and tax liability", SectionKind::kv, {}, {}, std::nullopt};
    const auto month_rows = [&] {
        for (int i = 0; i < 3; ++i)
            p2.rows.push_back(kv(fmt::format("Line 16 Month {} liability", i + 1), months[i]));
    };
    if ((l12 < with_return || prev_small) && !next_day_here) {
        line16 = "small";
        record = l12 < next_day ? "" : (semiweekly ? "schedule_b" : "months");
        p2.rows.push_back(kv("Depositor type (company setting)", type, why));
        const std::string reason =
            l12 < with_return
                ? fmt::format("line 12 is less than {}", money::whole_dollars(with_return))
                : fmt::format("line 12 on the return for the prior quarter was less than {} ({})",
                              money::whole_dollars(with_return), money::dollars(prev.amount));
        std::string text = fmt::format("Check the first box: {} and you did not incur a {} "
                                       "next-day deposit obligation this quarter",
                                       reason, money::whole_dollars(next_day));
        if (l12 < next_day)
            text += " - no Schedule B and no month totals";
        p2.rows.push_back(kv("Line 16", text));
        if (l12 >= next_day) {
            p2.rows.push_back(
                kv("Line 16", fmt::format("Line 12 is {} or more, so you must still give the "
                                          "record of your tax liability: {}",
                                          money::whole_dollars(next_day),
                                          semiweekly ? "complete Schedule B (Form 941)"
                                                     : "the month totals below")));
            if (!semiweekly)
                month_rows();
        }
        p2.rows.push_back(
            kv("Line 16 Total liability for quarter", month_total,
               l12 < next_day ? "for your records; equals line 12" : "must equal line 12"));
    } else if (semiweekly) {
        line16 = "semiweekly";
        record = "schedule_b";
        p2.rows.push_back(kv("Depositor type (company setting)", type,
                             why.empty() ? "setting only — see line 16" : why));
        p2.rows.push_back(kv("Line 16", "You were a semiweekly schedule depositor for any part "
                                        "of this quarter — complete Schedule B (Form 941)"));
        p2.rows.push_back(
            kv("Line 16 Total liability for quarter", month_total, "must equal line 12"));
    } else {
        line16 = "monthly";
        record = "months";
        p2.rows.push_back(kv("Depositor type (company setting)", type, why));
        month_rows();
        p2.rows.push_back(
            kv("Line 16 Total liability for quarter", month_total, "must equal line 12"));
    }
    r.sections.push_back(std::move(p2));

    // Schedule B detail: always shown, whatever the depositor type.
    Section sb{"Liability by pay date (Schedule B detail for semiweekly depositors)",
               SectionKind::table,
               {"Pay date", "Month of quarter", "Day", "Tax liability"},
               {},
               std::nullopt};
    nlohmann::ordered_json daily = nlohmann::ordered_json::array();
    double day_sum = 0;
    bool any_pre = false;
    struct Day {
        bool pre = false;
        double liab = 0;
    };
    std::map<std::string, Day> days; // by pay date, ascending
    for (const auto& d : pay_days)
        days[d.pay_date] = {d.sums.earlier, liability_of(d.sums)};
    for (const auto& w : repaid)
        days[w.paid_date].liab -= w.liability_941();
    for (const auto& [d, one] : days) {
        const bool pre = one.pre;
        any_pre = any_pre || pre;
        const int month = std::atoi(d.substr(5, 2).c_str()) - 3 * q + 3;
        const int day = std::atoi(d.substr(8, 2).c_str());
        const double liab = one.liab;
        day_sum += liab;
        sb.rows.push_back({d + (pre ? " (before Tallyworth)" : ""), std::to_string(month),
                           std::to_string(day), r2(liab)});
        daily.push_back({month, day, r2(liab)});
    }
    sb.totals = CellRow{"TOTAL", "", "", r2(day_sum)};
    r.sections.push_back(std::move(sb));
    const bool prior_days = record == "schedule_b" && any_pre;

    // Notes.
    if (!repaid.empty()) {
        double wages = 0, owed_back = 0, addl = 0;
        for (const auto& w : repaid) {
            wages += w.get("fit_wages");
            owed_back += w.fica_owed_back();
            addl += w.get("addl_med_wages");
        }
        r.notes.push_back(fmt::format(
            "Wages paid in error and repaid outside payroll this quarter ({}) are taken off "
            "lines 2, 5a and 5c{} and the month they were repaid in; the {} of social security and "
            "Medicare{} withheld on them is owed back to the employee, and the federal income tax "
            "withheld on them stays on line 3 (income tax withholding is not adjusted in a later "
            "quarter).",
            money::dollars(wages),
            addl > 0.004 ? fmt::format(" (and line 5d by the {} of them above the Additional "
                                       "Medicare threshold)",
                                       money::dollars(addl))
                         : std::string(),
            money::dollars(owed_back), addl > 0.004 ? " (with Additional Medicare)" : ""));
    }
    if (prev.known && prev.amount < with_return)
        r.notes.push_back(fmt::format(
            "The previous quarter's tax was under {}, so this quarter's tax may be paid with "
            "the return instead of deposited, as long as no single day reached $100,000 (Form "
            "941 instructions).",
            money::whole_dollars(with_return)));
    else if (l12 < with_return && last < dates::iso(dates::local_today()))
        r.notes.push_back(fmt::format(
            "This quarter's total (line 12) is under {}: you may pay it with the return instead "
            "of depositing (if you did not have a $100,000 next-day liability).",
            money::whole_dollars(with_return)));
    if (!over.empty()) {
        std::vector<std::string> each;
        double ee_total = 0;
        for (const auto& o : over) {
            each.push_back(fmt::format("{} ({} withheld from the employee, {} paid as the "
                                       "employer's share)",
                                       o.who, money::dollars(o.employee),
                                       money::dollars(o.employer)));
            ee_total += o.employee;
        }
        const double base = ss_wage_base_paid(conn, company, cids, year);
        r.notes.push_back(fmt::format(
            "Social security was over-collected this quarter: {} in all was withheld and paid "
            "beyond 6.2% of the social security wages, on wages above the {} wage base of {} "
            "(as when earlier pay is saved after Tallyworth's paychecks had used the base: it "
            "keeps the tax the old payroll withheld): {}. It is not a fraction of cents{}. The "
            "employee's part "
            "({}) is owed back to the employee; once it is repaid, the employer's part is not "
            "owed either.",
            money::dollars(over_total), year, money::dollars(base), text::join(each, "; "),
            l7_is_over ? ", though line 7 carries it" : "", money::dollars(r2(ee_total))));
    }
    if (l7_beyond_cents)
        r.notes.push_back(line7_note(l7, t.line_count, earlier_rows(conn, scope, first, last)));
    if (auto over_base = over_ss_base_note(conn, company, cids, year, last))
        r.notes.push_back(std::move(*over_base));
    bool has_prior = false, has_imported = false;
    for (const auto id : cids) {
        has_prior = has_prior || prior::has_any(conn, id, year);
        has_imported = has_imported || imported::has_any(conn, id, year);
    }
    if (has_prior)
        r.notes.push_back("Includes pay before Tallyworth entered on the employees' pages (rows "
                          "dated 'before Tallyworth' in the pay date list).");
    if (has_imported)
        r.notes.push_back("Includes checks from your old payroll program, uploaded as past "
                          "payrolls.");
    if (prior_days)
        r.notes.push_back(
            std::string("Schedule B: pay before Tallyworth is entered as month totals, so the "
                        "rows marked ") +
            "\"before Tallyworth\"" +
            " put a whole month's tax liability on one day. On Schedule B, use your earlier "
            "payroll provider's own Schedule B figures (the liability on each payday) for those "
            "dates instead.");
    r.notes.push_back("Worksheet only - transfer figures to the official IRS Form 941 (and "
                      "Schedule B if you are a semiweekly depositor). Verify against current IRS "
                      "instructions before filing.");

    nlohmann::ordered_json form;
    form["l2"] = t.get("fit_wages");
    form["l3"] = t.get("fit");
    form["l5e"] = l5e;
    form["l6"] = l6;
    form["l7"] = l7;
    form["l10"] = l10;
    form["months"] = {months[0], months[1], months[2]};
    form["year"] = year;
    form["quarter"] = q;
    form["l1"] = l1;
    form["l5a1"] = l5a1;
    form["l5a2"] = l5a;
    form["l5b1"] = ss_tips;
    form["l5b2"] = l5b;
    form["l5c1"] = t.get("med_wages");
    form["l5c2"] = l5c;
    form["l5d1"] = addl_wages;
    form["l5d2"] = l5d;
    form["l9"] = l9;
    form["l12"] = l12;
    form["l13"] = l13;
    form["line16"] = line16;
    form["record"] = record;
    form["no_ss_med"] = t.get("ss_wages") == 0.0 && t.get("med_wages") == 0.0;
    form["prior_days"] = prior_days;
    form["daily"] = daily;
    r.form = std::move(form);
    return r;
}

} // namespace tw::reports
