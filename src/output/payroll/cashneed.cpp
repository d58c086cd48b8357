/*
 * Works out the cash one payroll takes: what must be there by payday, the taxes to deposit with
 * their due dates, and the deductions to send on. The pay line columns are summed first, from rows
 * the caller holds or from the database, into a map by column name that the later steps read. Each
 * tax then gets a due date, for a finished payroll from the Tax Payments obligations where one
 * covers the pay date, otherwise from the rules here. One deposit schedule, made when first
 * needed, is passed along so the employer's pay isn't read again for each tax. The printed report
 * lays out the built result, while the short totals use the sums alone and figure no dates.
 */
#include "output/payroll/cashneed.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <optional>
#include <set>

#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "output/figures/totals.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/row_numbers.hpp"
#include "taxes/taxpay/city_payee.hpp"
#include "taxes/taxpay/deposit_due.hpp"

namespace tw::cashneed {

namespace {

using std::chrono::days;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;
using std::chrono::year_month_day_last;

// The pay line columns summed, in one read of the payroll's lines.
constexpr std::array<const char*, 25> FIELDS = {
    "gross",       "tips_cash",    "net",      "dd_amount",     "check_amount",
    "fit",         "ss",           "medicare", "addl_medicare", "er_ss",
    "er_medicare", "futa",         "suta",     "mi_tax",        "city_tax",
    "ded_401k",    "ded_roth401k", "ded_403b", "ded_roth403b",  "ded_simple",
    "ded_hsa",     "er_hsa",       "ded_125",  "ded_post",      "garnish"};

// One printed deduction row and the pay line columns added into it. A column named here must also
// be in FIELDS: the sums are looked up with operator[], so one that isn't would count as 0 without
// any error.
struct Deduction {
    const char* label;
    std::vector<const char*> columns;
};
// Built once, on the first call, and shared by the rows and the short totals so both count the
// same columns. The order is the printed order, and the word "deferrals" in a label decides which
// advice the row carries in build().
const std::vector<Deduction>& deductions() {
    static const std::vector<Deduction> d = {
        {"401(k) deferrals", {"ded_401k", "ded_roth401k"}},
        {"403(b) deferrals", {"ded_403b", "ded_roth403b"}},
        {"SIMPLE IRA deferrals", {"ded_simple"}},
        {"HSA (employee and employer)", {"ded_hsa", "er_hsa"}},
        {"Section 125 (cafeteria plan)", {"ded_125"}},
        {"After-tax deductions", {"ded_post"}},
        {"Garnishments", {"garnish"}},
    };
    return d;
}

const char* const NOTE =
    "Due dates follow Tax Payments (business days). A payroll not yet finalized uses your "
    "federal deposit schedule (Company Setup, or semiweekly when the lookback test says so).";

// Employee and employer shares together, rounded once at the end. The map is taken non-const
// because operator[] adds a missing name as 0.
double federal_of(std::map<std::string, double>& s) {
    return rounding::r2(s["fit"] + s["ss"] + s["er_ss"] + s["medicare"] + s["addl_medicare"] +
                        s["er_medicare"]);
}

int year_of(dates::Date d) {
    return int(year_month_day{d}.year());
}

// The Form 941 due date by the deposit schedule, the next-day rule included. `schedule` is the
// employer's, made here when the caller has none yet.
Due federal_due(db::Connection& conn, const db::Row& company, dates::Date payday,
                std::string_view extra, const OwnDeposit* own,
                std::optional<taxpay::Schedule>& schedule) {
    const int y = year_of(payday);
    Due out;
    bool semiweekly = false;
    try {
        if (!schedule)
            schedule.emplace(conn, company);
        // The lookback test is given the next-day limit of the year before the payday, while the
        // running count further down uses the limit of the payday's own year.
        semiweekly = schedule->semiweekly(y, schedule->thresholds(y - 1).next_day);
        if (!semiweekly && !schedule->lookback_known(y))
            out.label = "monthly as Company Setup says; the lookback period's Form 941 tax isn't "
                        "fully known, so check your schedule";
    } catch (const std::exception&) {
        // Without a usable schedule the Company Setup text alone decides; any text but
        // "semiweekly", an empty one included, counts as monthly.
        semiweekly = db::column_text(company, "depositor_schedule") == "semiweekly";
        out.label = semiweekly ? "" : "monthly as Company Setup says";
    }
    // Only a caller that passes its own payroll's tax gets the next-day rule; with null, the plain
    // monthly or semiweekly date is answered.
    if (own) {
        if (!schedule)
            schedule.emplace(conn, company);
        // Paydays are compared as YYYY-MM-DD text from here on, which sorts the same as the dates.
        const std::string pay = dates::iso(payday);
        const double limit = schedule->thresholds(y).next_day;
        std::vector<taxpay::Trigger> triggers;
        try {
            triggers = schedule->triggers(y, limit);
        } catch (const std::exception&) {
            triggers.clear(); // the count below still sees the finished paydays
        }
        // A monthly depositor is semiweekly from the first next-day deposit of the year on.
        for (const auto& t : triggers)
            semiweekly = semiweekly || t.payday < pay;
        // The deposit period holding the payday, cut at its quarter for a semiweekly depositor.
        const dates::Date start = taxpay::deposit_period(payday, semiweekly).first;
        // The day before the period starts, because the count takes paydays strictly later than
        // this: a period starting 2025-03-05 gives 2025-03-04, so a payday on the 5th itself is
        // counted.
        std::string after = dates::iso(start - days{1});
        bool same_day = false;
        for (const auto& t : triggers) {
            if (t.payday == pay)
                same_day = true;
            else if (t.payday < pay && t.payday > after)
                after = t.payday; // the count starts again after a next-day deposit
        }
        // The employer's finished paydays of the period, this payroll left out when it is
        // finished already.
        double built = own->federal;
        // Rounded after each addition so that binary fractions don't build up before the limit is
        // tested. With a limit of $100,000, $30,000 in this payroll and $70,000 on an earlier
        // payday of the period, the count reaches $100,000 and the next-day rule applies; had a
        // next-day deposit fallen on that earlier payday, only the $30,000 would count.
        for (const auto& [d, liab] : schedule->paydays_941(dates::iso(start), pay, own->run_id))
            if (d > after)
                built = rounding::r2(built + liab);
        // The half cent absorbs floating-point error without letting in a smaller sum: against
        // $100,000 the test is 99,999.995, so $99,999.99 stays below and $100,000.00 passes. A
        // payroll with no federal tax of its own can't set the rule off, but it still follows a
        // payday that already did.
        if (same_day || (own->federal > 0.0 && built >= limit - 0.005)) {
            out.date = taxpay::add_business_days(payday, 1, extra);
            out.label = same_day
                            ? "next business day: the next-day rule already applies to this payday"
                            : fmt::format("next business day: the Form 941 tax of the deposit "
                                          "period reaches {} with this payroll, at least the "
                                          "{} next-day limit",
                                          money::dollars(built), money::dollars(limit));
            return out;
        }
    }
    if (semiweekly) {
        out.date = taxpay::semiweekly_due(payday, extra);
        // A monthly label may have been set above before an earlier next-day deposit turned the
        // employer semiweekly, so it is dropped here. The monthly branch keeps its label.
        out.label.clear();
    } else {
        out.date = taxpay::next_business_day(month_after(payday, 15), extra);
    }
    return out;
}

// fallback_due with the employer's schedule kept between the kinds of one payroll.
Due due_by_rules(db::Connection& conn, std::string_view kind, const db::Row& company,
                 dates::Date payday, std::string_view extra,
                 const std::map<std::string, std::string>* f, const OwnDeposit* own,
                 std::optional<taxpay::Schedule>& schedule) {
    // Declared outside the if because f may point at it for the rest of the function. An empty map
    // from the caller is treated like none and the facts are read here.
    std::map<std::string, std::string> read;
    if (!f || f->empty()) {
        read = taxpay::facts(conn);
        f = &read;
    }
    const auto open = [&](dates::Date d) { return taxpay::next_business_day(d, extra); };
    Due out;
    if (kind == "941")
        return federal_due(conn, company, payday, extra, own, schedule);
    if (kind == "mi_wh") {
        const int day = taxpay::month_due_day(*f, "mi_due_day", 20);
        // Any frequency other than "quarterly" or "annual", blank included, falls to the monthly
        // date in the last branch.
        const std::string freq = db::column_text(company, "mi_filing_frequency");
        if (freq == "quarterly")
            out.date = open(month_after(quarter_end(payday), day));
        else if (freq == "annual") // February 28 also in a leap year
            out.date =
                open(dates::Date{year{year_of(payday) + 1} / month{2} / std::chrono::day{28}});
        else
            out.date = open(month_after(payday, day));
    } else if (kind == "uia") {
        // Two steps: a payday of 2025-02-14 goes to its quarter's end, 2025-03-31, then to the
        // 25th of the next month, 2025-04-25, when the facts give no other day. The result is then
        // passed through the business-day rule.
        out.date =
            open(month_after(quarter_end(payday), taxpay::month_due_day(*f, "uia_due_day", 25)));
    } else if (kind == "940") {
        out.date = open(month_after(quarter_end(payday), 31)); // the month's last day
    } else if (kind == "city") {
        out.date = taxes::city_withholding_due(payday,
                                               taxpay::month_due_day(*f, "city_due_day", 15), extra)
                       .date;
    }
    // A kind none of the branches knows comes back with no date and no label, which build() shows
    // as an empty due date.
    return out;
}

std::string upper(std::string s) {
    // The cast to unsigned char is needed: toupper is undefined for a negative char, which a byte
    // of a non-ASCII letter can be.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A phrase made the start of a column's text.
std::string first_upper(std::string s) {
    if (!s.empty())
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

} // namespace

// The given day of the month after d, kept inside that month: a day below 1 becomes 1 and one past
// the end becomes the last day, so 2025-01-20 with day 31 gives 2025-02-28. The month is added to
// a year and month without a day, so December rolls into January of the next year and no invalid
// date such as February 31 arises in between.
dates::Date month_after(dates::Date d, int day) {
    const year_month_day ymd{d};
    const auto next = std::chrono::year_month{ymd.year(), ymd.month()} + std::chrono::months{1};
    const unsigned last =
        unsigned(year_month_day_last{next.year() / next.month() / std::chrono::last}.day());
    const unsigned want = day < 1 ? 1u : unsigned(day);
    return dates::Date{next.year() / next.month() / std::chrono::day{std::min(want, last)}};
}

dates::Date quarter_end(dates::Date d) {
    const year_month_day ymd{d};
    // Integer division finds the quarter's last month: May is (5 - 1) / 3 = 1, times 3 plus 3 = 6,
    // June; December is 11 / 3 = 3, giving 12.
    const unsigned q_last = (unsigned(ymd.month()) - 1) / 3 * 3 + 3;
    return dates::Date{year_month_day_last{ymd.year() / month{q_last} / std::chrono::last}};
}

namespace {

// The lines in the order the statement of the sums reads them (through the index of the
// payroll's lines: by line id), all of one read.
std::optional<std::vector<const db::Row*>> in_id_order(const std::vector<engine::RunLine>& lines) {
    std::vector<std::pair<std::int64_t, const db::Row*>> keyed;
    keyed.reserve(lines.size());
    const auto* cols = lines.empty() ? nullptr : &lines.front().row.columns();
    const auto id_at = cols ? db::first_column(*cols, "id") : std::nullopt;
    for (const auto& l : lines) {
        // Compared by address: the rows must share one column list, since the column positions
        // found in the first row are used for the others. Rows that don't, or that have no integer
        // id, answer nothing and the caller goes back to the database. No lines at all is not a
        // failure and gives an empty list.
        if (&l.row.columns() != cols || !id_at)
            return std::nullopt;
        const auto* id = std::get_if<std::int64_t>(&l.row[*id_at]);
        if (!id)
            return std::nullopt;
        keyed.emplace_back(*id, &l.row);
    }
    // The order matters because adding doubles in another order can change the last bits of a sum,
    // and with them a rounding.
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const db::Row*> out;
    out.reserve(keyed.size());
    for (const auto& [id, row] : keyed)
        out.push_back(row);
    return out;
}

// sums() of a payroll's lines the caller holds: each figure added in the order the statement adds
// it, so to the same double, then rounded as it rounds. None when a figure is missing from the
// rows or stored as text, or a sum is not finite: the statement reads them then.
std::optional<std::map<std::string, double>> sums_of(const std::vector<const db::Row*>& rows) {
    std::map<std::string, double> out;
    if (rows.empty()) {
        for (const char* f : FIELDS)
            out[f] = 0.0;
        return out;
    }
    const auto& cols = rows.front()->columns();
    for (const char* f : FIELDS) {
        const auto at = db::first_column(cols, f);
        if (!at)
            return std::nullopt;
        double sum = 0.0, x = 0.0;
        for (const db::Row* r : rows) {
            if (!db::summed_figure((*r)[*at], x))
                return std::nullopt;
            sum += x;
        }
        if (!std::isfinite(sum))
            return std::nullopt;
        // Both roundings are kept because the statement in sums() rounds to 4 places and its
        // reader then to 2. Rounding straight to 2 places could end a cent away near a half cent.
        out[f] = rounding::r2(rounding::r4(sum));
    }
    return out;
}

// The cities whose tax the lines withheld, as the statement of them gives them: the names
// trimmed of spaces, each once, in byte order. None when a line holds a city or its tax as
// something the statement would compare otherwise (a number as a city, a text as a tax).
std::optional<std::vector<std::string>> cities_of(const std::vector<const db::Row*>& rows) {
    // The set does the work of DISTINCT and ORDER BY in the statement: one entry per name, in byte
    // order.
    std::set<std::string> found;
    if (rows.empty())
        return std::vector<std::string>{};
    const auto& cols = rows.front()->columns();
    const auto name_at = db::first_column(cols, "city_name"),
               tax_at = db::first_column(cols, "city_tax");
    if (!name_at || !tax_at)
        return std::nullopt;
    for (const db::Row* r : rows) {
        double tax = 0.0;
        const db::Value& name = (*r)[*name_at];
        if (!db::summed_figure((*r)[*tax_at], tax))
            return std::nullopt;
        // Mirrors the statement's WHERE: a null or zero tax, or a null city, leaves the line out
        // without giving up on the rest.
        if (std::holds_alternative<std::monostate>((*r)[*tax_at]) || tax == 0.0 ||
            std::holds_alternative<std::monostate>(name))
            continue;
        const auto* text = std::get_if<std::string>(&name);
        if (!text)
            return std::nullopt;
        const std::size_t first = text->find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        // Example: "  Detroit " has its first letter at 2 and its last at 8, so 8 - 2 + 1 = 7
        // characters are kept. A name of spaces only was skipped just above.
        found.insert(text->substr(first, text->find_last_not_of(' ') - first + 1));
    }
    return std::vector<std::string>(found.begin(), found.end());
}

} // namespace

// Every name in FIELDS gets an entry, 0 when there is nothing to add, whichever path is taken. The
// run row must hold id, status and run_type.
std::map<std::string, double> sums(db::Connection& conn, const db::Row& run) {
    const std::int64_t run_id = run.integer("id");
    std::map<std::string, double> out;
    // A finished payroll's sums are kept while its lines stand (old-program checks excepted:
    // they are refigured in place).
    if (db::column_text(run, "status") == "final" &&
        db::column_text(run, "run_type") != "imported") {
        const auto ends = conn.query_one(
            fmt::format("SELECT {} FROM payroll_runs r WHERE r.id = ?", reports::LINE_ENDS_SQL),
            {run_id});
        // first_line is null when the payroll has no lines; the statement below then gives the
        // zeros.
        if (ends && !ends->is_null("first_line")) {
            static const std::vector<std::string> figures(FIELDS.begin(), FIELDS.end());
            const auto kept = reports::finished_run_sums(conn, run_id, ends->integer("first_line"),
                                                         ends->integer("last_line"), figures);
            for (const char* f : FIELDS) {
                const auto it = kept->sums.find(f);
                out[f] = rounding::r2(rounding::r4(it == kept->sums.end() ? 0.0 : it->second));
            }
            return out;
        }
    }
    std::string sql = "SELECT ";
    // The select list is made from FIELDS so the statement and the lookups after it can't drift
    // apart. COALESCE is needed because SUM over no rows is null.
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
        sql += fmt::format("{}ROUND(COALESCE(SUM({}), 0), 4) AS {}", i ? ", " : "", FIELDS[i],
                           FIELDS[i]);
    sql += " FROM pay_lines WHERE run_id = ?";
    const auto row = conn.query_one(sql, {run_id});
    for (const char* f : FIELDS)
        out[f] = row ? rounding::r2(db::number_or_zero(*row, f)) : 0.0;
    return out;
}

Due fallback_due(db::Connection& conn, std::string_view kind, const db::Row& company,
                 dates::Date payday, std::string_view extra,
                 const std::map<std::string, std::string>* f, const OwnDeposit* own) {
    // The schedule lives for this one call. A caller asking about several kinds of tax would build
    // it again each time, which is why build() uses due_by_rules with its own.
    std::optional<taxpay::Schedule> schedule;
    return due_by_rules(conn, kind, company, payday, extra, f, own, schedule);
}

std::map<std::string, Chosen> choose(const std::vector<taxpay::Obligation>& obligations,
                                     const std::string& pay_date) {
    std::map<std::string, Chosen> out;
    for (const auto& o : obligations) {
        // Both ends of the period count. The dates are YYYY-MM-DD text, so comparing strings
        // compares days.
        if (!(o.period_start <= pay_date && pay_date <= o.period_end))
            continue;
        const auto it = out.find(o.kind);
        // Strictly earlier, so the first listed stays on a tie. If two periods of one kind hold
        // the pay date, due 2025-04-30 and 2025-02-18, the second replaces the first, and its
        // label goes with it.
        if (it == out.end() || o.due_date < it->second.due)
            out[o.kind] = {o.due_date, o.period_label};
    }
    return out;
}

CashNeed build(db::Connection& conn, const db::Row& company, const db::Row& run,
               const std::vector<engine::RunLine>* lines) {
    // A draft's lines the caller read are added up here; a finished payroll's sums are kept.
    std::optional<std::vector<const db::Row*>> held;
    // Stays empty for a finished payroll even when lines were passed, so the kept sums are used
    // and the city names come from the query.
    if (lines && db::column_text(run, "status") != "final")
        held = in_id_order(*lines);
    std::optional<std::map<std::string, double>> summed;
    if (held)
        summed = sums_of(*held);
    auto s = summed ? std::move(*summed) : sums(conn, run);
    const std::string pay_date = db::column_text(run, "pay_date");
    const dates::Date payday = dates::parse_date(pay_date);
    const auto f = taxpay::facts(conn);
    const auto ex_it = f.find("extra_holidays");
    const std::string extra = ex_it == f.end() ? std::string() : ex_it->second;

    // Tax Payments' own dates for a finished payroll: per tax, the earliest due date of the
    // periods holding the pay date (the first listed on a tie).
    // One read of the employer's pay serves the obligations and the rules both.
    std::optional<taxpay::Schedule> schedule;
    std::map<std::string, Chosen> chosen;
    if (db::column_text(run, "status") == "final") {
        try {
            schedule.emplace(conn, company);
            chosen = choose(taxpay::obligations(*schedule, year_of(payday), {}, &f), pay_date);
        } catch (const std::exception&) {
            // The schedule is left as it is: if it was made before the failure, the rules below
            // still use it.
            chosen.clear(); // every date then comes from the rules below
        }
    }

    CashNeed c;
    c.federal = federal_of(s);
    c.mi_tax = s["mi_tax"];
    c.city_tax = s["city_tax"];
    // The id lets the next-day count leave this payroll out of the finished paydays, so its tax
    // isn't counted twice.
    const OwnDeposit own{run.integer("id"), c.federal};
    // Due date and label for one tax: the Tax Payments choice wins, and the rules serve a draft or
    // a kind with no matching period. The date is empty text when the rules give none.
    const auto due_of = [&](const char* kind) -> std::pair<std::string, std::string> {
        if (const auto it = chosen.find(kind); it != chosen.end())
            return {it->second.due, it->second.label};
        const Due d = due_by_rules(conn, kind, company, payday, extra, &f,
                                   std::string_view(kind) == "941" ? &own : nullptr, schedule);
        return {d.date ? dates::iso(*d.date) : std::string(), d.label};
    };
    const auto with_label = [](const char* who, const std::string& label) {
        return label.empty() ? std::string(who) : std::string(who) + " - " + label;
    };

    const auto [fed_due, fed_label] = due_of("941");
    const auto [mi_due, mi_label] = due_of("mi_wh");
    c.federal_due = fed_due;
    c.mi_due = mi_due;
    if (s["city_tax"] != 0.0) {
        c.city_due = due_of("city").first;
        // The held rows are used when they can be read exactly as the statement would; otherwise
        // the query gives the same trimmed, distinct, sorted names.
        if (auto cities = held ? cities_of(*held) : std::nullopt)
            c.cities = std::move(*cities);
        else
            for (const auto& row :
                 conn.query("SELECT DISTINCT TRIM(city_name) AS city FROM pay_lines WHERE "
                            "run_id=? AND city_tax<>0 AND TRIM(city_name)<>'' ORDER BY city",
                            {run.integer("id")}))
                c.cities.push_back(db::column_text(row, "city"));
    }
    // The first field is a group code: it decides which rows survive at zero below and under which
    // heading report() prints them, so a new code needs a heading there too.
    std::vector<CashRow> rows = {
        {"payday", "Direct deposits (in the payroll account before the deposit date)",
         s["dd_amount"], pay_date, ""},
        {"payday", "Paper checks", s["check_amount"], pay_date, ""},
        {"tax",
         fmt::format("Federal deposit (Form 941): income tax {}, Social Security {}, Medicare {}",
                     money::dollars(s["fit"]), money::dollars(s["ss"] + s["er_ss"]),
                     money::dollars(s["medicare"] + s["addl_medicare"] + s["er_medicare"])),
         c.federal, fed_due, with_label("IRS (EFTPS)", fed_label)},
        {"tax", "Michigan income tax withheld", s["mi_tax"], mi_due,
         with_label("Michigan Treasury", mi_label)},
    };
    if (s["city_tax"] != 0.0)
        rows.push_back({"tax", "City income tax withheld", s["city_tax"], c.city_due,
                        c.cities.empty() ? std::string("Each city")
                                         : first_upper(taxpay::city_payees_text(c.cities))});
    rows.push_back({"tax", "Michigan UIA unemployment tax (employer)", s["suta"],
                    due_of("uia").first, "Michigan UIA, with the quarter's report"});
    rows.push_back({"tax", "FUTA federal unemployment tax (employer)", s["futa"],
                    due_of("940").first,
                    "IRS - deposit once the year's FUTA owed is over $500; otherwise it carries "
                    "to the next quarter"});
    for (const auto& d : deductions()) {
        double amount = 0.0;
        for (const char* col : d.columns)
            amount += s[col];
        amount = rounding::r2(amount);
        if (amount == 0.0)
            continue;
        // Decided by the label's wording, so renaming a label in deductions() can change the
        // advice printed beside the amount.
        const bool deferral = std::string(d.label).find("deferrals") != std::string::npos;
        rows.push_back({"ded", d.label, amount, "",
                        deferral ? "to the plan as soon as possible (a small plan is safe within "
                                   "7 business days)"
                                 : "as the order or plan requires"});
    }
    double later = 0.0;
    for (auto& r : rows) {
        // The two payday rows stay even at $0.00; a tax or deduction of zero is dropped. The
        // amount must be added to the later total before the row is moved away.
        if (r.group != "payday" && r.amount == 0.0)
            continue;
        if (r.group != "payday")
            later += r.amount;
        c.rows.push_back(std::move(r));
    }
    c.payday_total = rounding::r2(s["dd_amount"] + s["check_amount"]);
    c.later_total = rounding::r2(later);
    // Added from the two rounded parts, so the printed total equals the lines above it: 8,000.10
    // and 2,500.25 give 10,500.35.
    c.total = rounding::r2(c.payday_total + c.later_total);
    c.net = s["net"];
    c.tips_cash = s["tips_cash"];
    c.gross = s["gross"];
    return c;
}

reports::Report report(db::Connection& conn, const db::Row& company, const db::Row& run) {
    // No lines are passed, so the figures are read through sums() whatever the payroll's status.
    const CashNeed c = build(conn, company, run);
    reports::Report r = reports::base(
        company, fmt::format("Cash needed for payroll #{}", run.integer("id")),
        fmt::format("Period {} to {} | Pay date {} | {}", db::column_text(run, "period_start"),
                    db::column_text(run, "period_end"), db::column_text(run, "pay_date"),
                    upper(db::column_text(run, "status"))));
    // The order here is the order of the sections, and the codes must match the group codes
    // build() writes.
    static const std::array<std::pair<const char*, const char*>, 3> groups = {{
        {"payday", "Needed by payday"},
        {"tax", "Taxes to deposit"},
        {"ded", "Deductions to send"},
    }};
    for (const auto& [group, heading] : groups) {
        reports::Section sec;
        sec.heading = heading;
        sec.columns = {"What", "Amount", "Due", "Paid to"};
        double sum = 0.0;
        for (const auto& row : c.rows) {
            if (row.group != group)
                continue;
            sec.rows.push_back({row.what, row.amount, row.due, row.note});
            sum += row.amount;
        }
        // A group with no rows gets no section. The payday group has its two rows in every case,
        // so that section is printed even for a payroll that pays nothing.
        if (sec.rows.empty())
            continue;
        sec.totals =
            reports::CellRow{std::string("TOTAL"), rounding::r2(sum), std::string(), std::string()};
        r.sections.push_back(std::move(sec));
    }
    reports::Section all;
    all.heading = "All together";
    all.columns = {"", "Amount"};
    all.rows = {{std::string("Needed by payday"), c.payday_total},
                {std::string("Taxes and deductions to send later"), c.later_total}};
    all.totals = reports::CellRow{std::string("TOTAL CASH NEEDED"), c.total};
    r.sections.push_back(std::move(all));
    r.notes = {NOTE};
    return r;
}

// Adds the same columns as build() but skips the due dates and the obligations, so it needs no
// company row and does far less reading.
Totals totals(db::Connection& conn, const db::Row& run) {
    auto s = sums(conn, run);
    Totals t;
    t.payday = rounding::r2(s["dd_amount"] + s["check_amount"]);
    t.taxes = rounding::r2(s["fit"] + s["ss"] + s["er_ss"] + s["medicare"] + s["addl_medicare"] +
                           s["er_medicare"] + s["mi_tax"] + s["city_tax"] + s["suta"] + s["futa"]);
    // Starts from the taxes already rounded, then adds each deduction column, employer HSA
    // included.
    double later = t.taxes;
    for (const auto& d : deductions())
        for (const char* col : d.columns)
            later += s[col];
    t.later = rounding::r2(later);
    t.total = rounding::r2(t.payday + t.later);
    t.gross = s["gross"];
    return t;
}

Totals totals(db::Connection& conn, std::int64_t run_id) {
    // Only the columns sums() reads from the run are selected. If sums() comes to need another, it
    // must be added here as well.
    const auto run =
        conn.query_one("SELECT id, status, run_type FROM payroll_runs WHERE id = ?", {run_id});
    return run ? totals(conn, *run) : Totals{}; // no payroll has no lines
}

} // namespace tw::cashneed
