/*
 * Builds the year's deposit report from one set of shared inputs. deposit_schedule gathers the
 * company scope, tax tables, holidays, due days and the obligations list inside a snapshot, then
 * hands them to one helper per section. Federal deposits and UIA amounts are regrouped from the
 * obligations, while Michigan withholding and FUTA are figured per period for the company scope.
 * futa_column has to run before the unemployment section, which needs both its liability and its
 * still-owed amounts.
 */
#include "output/reports/deposits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/prior/prior.hpp"
#include "output/figures/employer.hpp"
#include "output/figures/line_table.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/941.hpp"
#include "output/reports/filings.hpp"
#include "output/reports/michigan.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/taxpay/deposit_due.hpp"
#include "timekeeping/base/timeclock.hpp"

namespace tw::reports {

namespace {

using dates::Date;
using rounding::r2;

const char* const MONTHS[] = {"January",   "February", "March",    "April",
                              "May",       "June",     "July",     "August",
                              "September", "October",  "November", "December"};

const char* const DATES_NOTE =
    "Due dates above, the filing calendar's too, already move past weekends and federal holidays "
    "(the same dates as Tax Payments and the Dashboard). Verify the current IRS Pub 15 and "
    "Michigan Treasury rules.";

Date on(int y, int m, int d) {
    return Date(std::chrono::year{y} / std::chrono::month{unsigned(m)} /
                std::chrono::day{unsigned(d)});
}

// The month after quarter q's last month, as (year, month).
std::pair<int, int> month_after_quarter(int year, int q) {
    // Quarter 2 gives month 3 * 2 + 1 = 7 of the same year; quarter 4 would give 13, so it moves
    // to January of the next.
    return q == 4 ? std::pair{year + 1, 1} : std::pair{year, 3 * q + 1};
}

// "monthly" reads "Monthly", as the status rows write a stored schedule.
std::string title_case(const std::string& s) {
    // Any character that isn't a letter starts a new word, so "SEMI-WEEKLY" would come out as
    // "Semi-Weekly". The cast to unsigned char is needed because the cctype functions are
    // undefined for other negative values.
    std::string out = s;
    bool start = true;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
            start = false;
        } else {
            start = true;
        }
    }
    return out;
}

CellRow kv(std::string label, Cell value, std::string note = "") {
    return {std::move(label), std::move(value), std::move(note)};
}

// Reads s without a bounds check, so the caller must have checked the length first, as the two key
// tests below do.
bool digits(const std::string& s, std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}
// "2025-03": a calendar month's key.
bool month_key(const std::string& s) {
    // Tests the shape only: "2025-13" passes, so whoever uses the month as an index has to check
    // its range.
    return s.size() == 7 && digits(s, 0, 4) && s[4] == '-' && digits(s, 5, 2);
}
// "2025-03-14": a payday's key.
bool payday_key(const std::string& s) {
    return s.size() == 10 && month_key(s.substr(0, 7)) && s[7] == '-' && digits(s, 8, 2);
}

// The table's lookback threshold, which the schedule has no default for.
double lookback_threshold(const nlohmann::json& data, int year) {
    // Each level is tested before it is indexed, because operator[] on a const json object must
    // not be given a missing key. With no usable number the report stops with a message the user
    // can act on, unlike the next-day and FUTA thresholds, which have defaults.
    if (data.is_object() && data.contains("deposits") && data["deposits"].is_object()) {
        const auto& dep = data["deposits"];
        if (dep.contains("lookback_monthly_threshold") &&
            dep["lookback_monthly_threshold"].is_number())
            return dep["lookback_monthly_threshold"].get<double>();
    }
    throw UserError(fmt::format(
        "The tax table for {} has no lookback deposit threshold "
        "(deposits.lookback_monthly_threshold). Import a current tax table under Tax Tables.",
        year));
}

bool has_futa_rate(const nlohmann::json& data) {
    return data.is_object() && data.contains("futa") && data["futa"].is_object() &&
           data["futa"].contains("rate") && data["futa"]["rate"].is_number();
}

// Adds up the lookback liability of the companies in the employer's group and compares the sum
// with the threshold. One company with an incomplete lookback makes the whole sum incomplete.
Section depositor_status(db::Connection& conn, const db::Row& company, int year, double thr,
                         dates::Date today) {
    double lb = 0.0;
    bool known = true;
    for (const auto& c : employer::group_rows(conn, company)) {
        const prior::Liability l = prior::lookback(conn, c, year, today);
        lb = r2(lb + l.amount);
        known = known && l.known;
    }
    Section s{"Federal depositor status", SectionKind::kv, {}, {}, std::nullopt};
    s.rows.push_back(
        kv("Lookback period", fmt::format("Jul 1 {} - Jun 30 {}", year - 2, year - 1)));
    s.rows.push_back(kv(
        "Total 941 liability in lookback", lb,
        known ? "new employers are monthly depositors"
              : "NOT COMPLETE: part of the lookback is before your first payroll here; type its "
                "Form 941 total tax under Company totals and deposits (Company Setup > 4. Taxes, "
                "or the Dashboard's Pay from before Tallyworth list), or go by the IRS's letter"));
    // A total with quarters missing may still be over the threshold: it never reads as small.
    const std::string label = "Suggested schedule (" + money::whole_dollars(thr) + " rule)";
    // Tested before completeness, since a partial sum already above the threshold settles the
    // answer. With a threshold of 50,000, a sum of 50,000.00 is Monthly when complete and Not
    // known otherwise, while 50,000.01 is Semiweekly either way.
    if (lb > thr)
        s.rows.push_back(kv(label, "Semiweekly"));
    else if (known)
        s.rows.push_back(kv(label, "Monthly"));
    else
        s.rows.push_back(kv(label, "Not known",
                            "the lookback total is not complete, so it may be over " +
                                money::whole_dollars(thr)));
    s.rows.push_back(kv("Schedule set in company settings",
                        title_case(db::column_text(company, "depositor_schedule"))));
    if (taxpay::lookback_semiweekly(conn, company, year))
        s.rows.push_back(kv("Treated as", "Semiweekly",
                            fmt::format("the lookback total is over {}, so the IRS makes you a "
                                        "semiweekly depositor for {} (Pub 15 section 11); change "
                                        "Company Setup to match",
                                        money::whole_dollars(thr), year)));
    return s;
}

// Turns the 941 obligations into one row per deposit. The heading says semiweekly for the whole
// year, or monthly until the first payday that triggers the change, or else gives the stored
// setting.
Section federal_deposits(db::Connection& conn, const db::Row& company, int year, double nd_thr,
                         const std::vector<taxpay::Obligation>& obligations) {
    std::string status;
    taxpay::Schedule schedule(conn, company); // both questions from one read of the pay
    if (schedule.semiweekly(year)) {
        status = "semiweekly";
    } else {
        const auto triggers = schedule.triggers(year, nd_thr);
        status = triggers.empty()
                     ? db::column_text(company, "depositor_schedule")
                     : fmt::format("monthly until {}, then semiweekly", triggers.front().payday);
    }
    struct Entry {
        std::string due, key, label;
        double amount = 0;
        bool next_day = false;
    };
    std::vector<Entry> by_key;
    bool months = false, paydays = false;
    for (const auto& o : obligations) {
        if (o.kind != "941")
            continue;
        const std::string& pk = o.period_key;
        std::string label;
        // Month 0 stands for a key that isn't a month. The range test below keeps the MONTHS index
        // valid, so a key like "2025-13" is shown by its period label, or as the key itself when
        // the label is empty.
        const int month = month_key(pk) ? std::stoi(pk.substr(5, 2)) : 0;
        if (month >= 1 && month <= 12) {
            label = MONTHS[month - 1];
            months = true;
        } else {
            label = payday_key(pk) ? pk : (o.period_label.empty() ? pk : o.period_label);
            paydays = true;
        }
        // Obligations with the same due date, key and label share a row: 1,000.10 and 250.05 for
        // March become one line of 1,250.15.
        auto it = std::find_if(by_key.begin(), by_key.end(), [&](const Entry& e) {
            return e.due == o.due_date && e.key == pk && e.label == label;
        });
        if (it == by_key.end()) {
            by_key.push_back({o.due_date, pk, label, 0.0, false});
            // push_back may move the vector's storage and make earlier iterators invalid, so the
            // position is taken again.
            it = by_key.end() - 1;
        }
        it->amount = r2(it->amount + o.amount);
        // Relies on the wording of the obligation's notes: if "next-day" is reworded there, the
        // mark is lost here for amounts under the threshold. Once set, it stays for the merged
        // row.
        if (std::any_of(o.notes.begin(), o.notes.end(), [](const std::string& n) {
                return n.find("next-day") != std::string::npos;
            }))
            it->next_day = true;
    }
    std::stable_sort(by_key.begin(), by_key.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.due, a.key) < std::tie(b.due, b.key);
    });
    // A year that changes from monthly to semiweekly can have both kinds of row, so the column is
    // headed Period; a year with no 941 rows gets that heading too.
    const std::string first =
        months && !paydays ? "Month" : (paydays && !months ? "Pay date" : "Period");
    Section s{fmt::format("Federal (Form 941) deposits - {} depositor", status),
              SectionKind::table,
              {first, "Deposit due (EFTPS)", "941 liability", "Note"},
              {},
              std::nullopt};
    double sum = 0.0;
    for (const auto& e : by_key) {
        // Reaching the threshold is enough: at 100,000 a deposit of exactly 100,000.00 is marked,
        // while 99,999.99 is marked only if one of its notes said so.
        const bool mark = e.amount >= nd_thr || e.next_day;
        s.rows.push_back({e.label, e.due, e.amount, std::string(mark ? "NEXT-DAY RULE" : "")});
        sum += e.amount;
    }
    s.totals = CellRow{std::string("TOTAL"), std::string(), r2(sum), std::string()};
    return s;
}

Section michigan(db::Connection& conn, const db::Row& company, const Scope& cid, int year,
                 int mi_day, const std::string& ex) {
    // Each quarter as the frequency held then: a change after a return was filed leaves the
    // periods filed as they were.
    const std::vector<taxpay::MiPeriod> periods = taxpay::mi_periods(conn, company, year);
    // A frequency is added only when it differs from the last one in the text: two quarterly
    // periods followed by six monthly ones read "quarterly, then monthly".
    std::string freq;
    for (const taxpay::MiPeriod& p : periods)
        if (freq.empty() || !freq.ends_with(p.frequency))
            freq += (freq.empty() ? "" : ", then ") + p.frequency;
    auto bd = [&](Date d) { return dates::iso(taxpay::next_business_day(d, ex)); };
    auto withheld = [&](const std::pair<std::string, std::string>& range) {
        return totals(conn, cid, range.first, range.second, {"mi_tax"}).get("mi_tax");
    };
    Section s{fmt::format("Michigan withholding (Form 5080) - {} filer", freq),
              SectionKind::table,
              {"Period", "Due", "MI tax withheld"},
              {},
              std::nullopt};
    double sum = 0.0;
    auto row = [&](std::string period, std::string due, double amount) {
        s.rows.push_back({std::move(period), std::move(due), amount});
        sum += amount;
    };
    for (const taxpay::MiPeriod& p : periods) {
        const std::pair range{dates::iso(p.first), dates::iso(p.last)};
        if (p.frequency == "annual") {
            row(fmt::format("Year {} (Form 5081)", year), bd(on(year + 1, 2, 28)), withheld(range));
        } else if (p.frequency == "quarterly") {
            const auto [y, m] = month_after_quarter(year, p.n);
            row(fmt::format("Q{}", p.n), bd(on(y, m, mi_day)), withheld(range));
        } else {
            const int m = p.n;
            // December is handled apart because m + 1 would be 13; it falls due in January of the
            // next year.
            const Date due = m == 12 ? on(year + 1, 1, mi_day) : on(year, m + 1, mi_day);
            row(MONTHS[m - 1], bd(due), withheld(range));
        }
    }
    s.totals = CellRow{std::string("TOTAL"), std::string(), r2(sum)};
    return s;
}

// Carries FUTA forward until it passes the threshold. With a threshold of 500 and 300, 250, 100
// and 40 owed, Q1 carries 300, Q2 deposits 550 and starts again from 0, Q3 carries 100, and Q4
// deposits 140 because the year ends.
Section unemployment(const FutaColumn& f, int year, double fthr, int uia_day, const std::string& ex,
                     const std::vector<taxpay::Obligation>& obligations) {
    auto bd = [&](Date d) { return dates::iso(taxpay::next_business_day(d, ex)); };
    Section s{"Quarterly unemployment taxes",
              SectionKind::table,
              {"Quarter", "FUTA liability", "FUTA deposit", "MI UIA due", "UIA 1028 due"},
              {},
              std::nullopt};
    double cum = 0.0;
    for (int q = 1; q <= 4; ++q) {
        const std::string key = fmt::format("{}-Q{}", year, q);
        double uia = 0.0;
        for (const auto& o : obligations)
            if (o.kind == "uia" && o.period_key == key)
                uia += o.amount;
        uia = r2(uia);
        // Uses what is still owed, not the liability shown in the row, so deposits made before are
        // not asked for twice. Owed is negative when those deposits exceed the quarter's
        // liability; the floor keeps the carried amount from going below 0.
        cum = r2(std::max(0.0, cum + f.owed[q - 1]));
        const auto [y, m] = month_after_quarter(year, q);
        // The last day of the month after the quarter, April 30 for Q1, before bd moves it past
        // closed days.
        const Date futa_due =
            Date(std::chrono::year{y} / std::chrono::month{unsigned(m)} / std::chrono::last);
        std::string deposit = "Carry forward";
        // Exactly the threshold is carried; whatever is left at the year's end is deposited.
        if (cum > fthr || (q == 4 && cum > 0)) {
            deposit = "Deposit " + money::dollars(r2(cum)) + " by " + bd(futa_due);
            cum = 0.0;
        }
        // + 0.0: a quarter figured as a difference may come out as -0.0, which files write "-0.0".
        s.rows.push_back({fmt::format("Q{}", q), f.liability[q - 1] + 0.0, deposit, uia + 0.0,
                          bd(on(y, m, uia_day))});
    }
    return s;
}

Section filing_calendar(bool exempt, int year, int uia_day, const std::string& ex) {
    Section s{"Filing calendar", SectionKind::table, {"Form", "Due"}, {}, std::nullopt};
    auto row = [&](const char* form, std::string due) {
        s.rows.push_back({std::string(form), std::move(due)});
    };
    // The same days the Dashboard's year-end list and Tax Payments give, moved past weekends
    // and holidays.
    const filings::YearEndDue ye = filings::year_end_due(year, ex);
    std::vector<std::string> f941, uia;
    for (int q = 1; q <= 4; ++q) {
        // Form 941 is dated from the quarter's last day; the UIA return takes its given day in the
        // month after the quarter.
        f941.push_back(dates::iso(taxes::form_941_due(dates::quarter_bounds(year, q).second, ex)));
        const auto [y, m] = month_after_quarter(year, q);
        uia.push_back(dates::iso(filings::due(on(y, m, uia_day), ex)));
    }
    row("Form 941 (each quarter)", text::join(f941, ", "));
    row("Form 940 (annual FUTA)",
        exempt ? "not filed: 501(c)(3) organization" : dates::iso(ye.form_940));
    row("Forms W-2 to employees and W-2/W-3 to SSA", dates::iso(ye.w2));
    row("Michigan W-2s to Treasury", dates::iso(ye.mi_w2));
    row("Michigan Form 5081 annual reconciliation", dates::iso(ye.mi_5081));
    row("Michigan UIA 1028 (each quarter)", text::join(uia, ", "));
    row("Michigan new-hire report", "within 20 days of hire");
    return s;
}

} // namespace

// Gives two figures per quarter: the liability, and what is owed after deposits made before this
// program. A 501(c)(3) employer never takes the fallback, even when the table has no rate.
FutaColumn futa_column(db::Connection& conn, const Scope& cid, int year, const nlohmann::json& tt) {
    FutaColumn f;
    // Only a table without a FUTA rate falls back: any other failure (the database's, say)
    // stops the report rather than show FUTA figures that may be wrong.
    if (!is_501c3(conn, cid, year) && !has_futa_rate(tt)) {
        for (int q = 1; q <= 4; ++q) {
            const auto [s, e] = quarter_range(year, q);
            f.liability[q - 1] = totals(conn, cid, s, e, {"futa"}).get("futa");
        }
        // Nothing is subtracted on this path, so a deposit suggested from these figures ignores
        // earlier payments; the note tells the reader so.
        f.owed = f.liability;
        f.note = fmt::format("The tax table for {} has no FUTA rate, so the FUTA column shows the "
                             "FUTA figured on each paycheck and leaves out FUTA deposits made "
                             "before Tallyworth.",
                             year);
        return f;
    }
    f.liability = futa_quarters(conn, cid, year, &tt, true);
    for (int q = 1; q <= 4; ++q) {
        // Earlier deposits are asked for one company at a time and summed: a liability of 420 with
        // 100 and 50 paid before leaves 270 owed.
        double before = 0.0;
        for (const auto id : cid)
            before += prior::deposits_before(conn, {id}, year, q, "940");
        f.owed[q - 1] = r2(f.liability[q - 1] - before);
    }
    return f;
}

Report deposit_schedule(db::Connection& conn, const db::Row& company, int year,
                        std::optional<dates::Date> today) {
    // Every figure below from one state, so a payroll finished meanwhile shows in all or none.
    db::ReadSnapshot snapshot(conn);
    const Scope cid = tax_ids(conn, company);
    const taxtables::TableRecord tt = tt_for_year(conn, year);
    Report r =
        base(company, "Tax Liability & Deposit Schedule", fmt::format("Calendar year {}", year));
    const auto f = taxpay::facts(conn);
    const std::string ex = f.count("extra_holidays") ? f.at("extra_holidays") : "";
    const auto [mi_day, uia_day] = due_days(f);
    // The deposit amounts of the table the year's pay was figured with.
    const auto own = lines_table(conn, cid, year);
    // Falls back to the year's table when the pay names none. The FUTA column below is still given
    // the year's table, not this one.
    const taxtables::json& amounts = own ? *own : tt.data;
    const double lb_thr = lookback_threshold(amounts, year);
    const double nd_thr = taxpay::table_number(amounts, "deposits", "next_day_threshold", 100000);
    const double fthr = taxpay::table_number(amounts, "deposits", "futa_deposit_threshold", 500);

    // Without a given day the status section uses the company's own today; the obligations call
    // gets the optional as it came.
    r.sections.push_back(depositor_status(conn, company, year, lb_thr,
                                          today.value_or(timeclock::company_today(company))));
    // The Tax Payments list as its pages show it today, so both give the same deposits.
    const auto obligations = taxpay::obligations(conn, company, year, today, &f);
    r.sections.push_back(federal_deposits(conn, company, year, nd_thr, obligations));
    r.sections.push_back(michigan(conn, company, cid, year, mi_day, ex));
    const FutaColumn fu = futa_column(conn, cid, year, tt.data);
    r.sections.push_back(unemployment(fu, year, fthr, uia_day, ex, obligations));
    r.sections.push_back(filing_calendar(is_501c3(conn, cid, year), year, uia_day, ex));
    r.notes.push_back(DATES_NOTE);
    if (fu.note)
        r.notes.push_back(*fu.note);
    return r;
}

// Holds no rule of its own, so callers here get the same date as those who ask taxpay directly.
dates::Date semiweekly_due(std::string_view pay_date) {
    return taxpay::semiweekly_due(pay_date);
}

} // namespace tw::reports
