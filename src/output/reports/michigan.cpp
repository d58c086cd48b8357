/*
 * Works out the figures of the two withholding worksheets, each as readable sections with notes
 * and as a JSON form of plain values. A period becomes two things: a date range, which selects the
 * pay to total, and a period key, which selects the payments made toward it. mi_paid adds up the
 * payments and paid_unknown tells whether that sum can be relied on, so the two are read together.
 * The annual worksheet follows the same path over all the year's keys and adds payments made
 * toward the year itself. The due-day functions turn the agency details into the sentence that the
 * 5080 note carries.
 */
#include "output/reports/michigan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/prior/prior.hpp"
#include "output/figures/employer.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/filings.hpp"
#include "output/reports/w2.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/taxpay/city_payee.hpp"

namespace tw::reports {

namespace {

using json = nlohmann::ordered_json;
using rounding::r2;

// Starts at zero, so a month number needs 1 taken off before it is used as an index.
constexpr std::array<const char*, 12> MONTHS = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};

// A row has three cells even without a note, which keeps the rows of a key and value section the
// same width.
CellRow kv(std::string label, Cell value, std::string note = "") {
    return {std::move(label), std::move(value), std::move(note)};
}

std::string account_of(const db::Row& company) {
    const std::string acct = db::column_text(company, "mi_withholding_acct");
    return acct.empty() ? "-" : acct;
}

// A quarter key looks like "2026-Q3" and a month key like "2026-07". A key that isn't a quarter's
// is treated as a month's by the callers.
bool is_quarter_key(const std::string& key) {
    return key.find("-Q") != std::string::npos;
}

// A due day as the agency details hold it: "" is the default; anything else must be a whole
// number (Python's int() of the text, blanks round it allowed, no underscores) from 1 to 28,
// the days every month has.
std::optional<int> due_day(const std::map<std::string, std::string>& f, const char* key,
                           int fallback) {
    // A missing entry and an empty one both give the fallback. An empty result means the entry is
    // there but unusable, which the caller must keep apart from the default.
    const auto it = f.find(key);
    if (it == f.end() || it->second.empty())
        return fallback;
    if (it->second.find('_') != std::string::npos)
        return std::nullopt;
    const auto n = numbers::read_int(it->second);
    // The range is tested on the wide integer before the cast below, so a huge number is refused
    // and not cut down to something that looks valid.
    if (!n || *n < 1 || *n > 28)
        return std::nullopt;
    return static_cast<int>(*n);
}

json paid_json(const std::pair<double, std::int64_t>& paid) {
    return json::array({paid.first, paid.second});
}

} // namespace

// Numbers whose last two digits are 10 to 20 keep "th", so 11 and 112 give "11th" and "112th";
// otherwise the last digit decides, as in "21st" and "103rd".
std::string ordinal(std::int64_t n) {
    const std::int64_t tens = numbers::pymod(n, 100);
    const char* ending = "th";
    if (tens < 10 || tens > 20)
        switch (numbers::pymod(n, 10)) {
        case 1:
            ending = "st";
            break;
        case 2:
            ending = "nd";
            break;
        case 3:
            ending = "rd";
            break;
        default:
            break;
        }
    return fmt::format("{}{}", n, ending);
}

std::pair<int, int> due_days(db::Connection& conn) {
    return due_days(taxpay::facts(conn));
}

// The two days stand or fall together: "15" with "31" gives {20, 25}, while "15" with an empty
// entry gives {15, 25}, since empty is not an error.
std::pair<int, int> due_days(const std::map<std::string, std::string>& f) {
    const auto mi = due_day(f, "mi_due_day", 20);
    const auto uia = due_day(f, "uia_due_day", 25);
    if (!mi || !uia)
        return {20, 25};
    return {*mi, *uia};
}

// `last_month` must be 1 to 12. The details are read once and serve both the due day and the extra
// holidays.
std::string due_after(db::Connection& conn, int year, int last_month, bool uia,
                      std::string_view after) {
    const auto f = taxpay::facts(conn);
    const auto [mi_day, uia_day] = due_days(f);
    const int day = uia ? uia_day : mi_day;
    // December rolls into January of the next year, so a period ending in 12 of 2026 falls due in
    // January 2027. The day is at most 28, so the date exists in whichever month it lands.
    const dates::Date named =
        last_month == 12
            ? dates::Date(std::chrono::year{year + 1} / std::chrono::January /
                          std::chrono::day{unsigned(day)})
            : dates::Date(std::chrono::year{year} / std::chrono::month{unsigned(last_month + 1)} /
                          std::chrono::day{unsigned(day)});
    const auto extra = f.find("extra_holidays");
    // The extra holidays from the agency details go in with the date, and a missing entry counts
    // as none. Comparing the result with the named day is what decides the wording about a move.
    const dates::Date due = filings::due(named, extra == f.end() ? "" : extra->second);
    // The ordinal is that of the day set in the details, even when the date printed before it has
    // been moved.
    return fmt::format("Due {} (the {} of {}{})", dates::us(due), ordinal(day), after,
                       due == named ? "" : ", moved to the next business day");
}

// Adds two separate sources: payments logged in this program, read by one query for the whole
// scope, and payments entered for the earlier provider, read company by company.
std::pair<double, std::int64_t> mi_paid(db::Connection& conn, const Scope& company_ids,
                                        const std::vector<std::string>& period_keys) {
    // Besides giving the plain answer, this keeps the SQL below from ending in an empty "IN ()".
    if (period_keys.empty())
        return {0.0, 0};
    const InScope scope = in(company_ids);
    // Parameters bind by position: the scope's come first because its part of the SQL stands
    // first, and the period keys follow in the order of their marks.
    db::Params params = scope.params;
    std::string marks;
    for (const auto& k : period_keys) {
        params.emplace_back(k);
        // Builds one mark per key, so three keys give "?,?,?". The keys themselves never enter the
        // SQL text.
        marks += marks.empty() ? "?" : ",?";
    }
    const auto row = conn.query_one(
        "SELECT COALESCE(SUM(amount),0) AS s, COUNT(*) AS n FROM tax_payments WHERE company_id " +
            scope.sql + " AND kind='mi_wh' AND period_key IN (" + marks + ")",
        params);
    double sum = row ? db::number_or_zero(*row, "s") : 0.0;
    std::int64_t count = row ? row->integer("n") : 0;
    for (const auto id : ids(company_ids)) {
        const auto [amount, entered] = prior::mi_paid_before(conn, id, period_keys);
        sum += amount;
        count += entered;
    }
    // Rounded once, after both sources are in, so that small binary errors don't build up company
    // by company.
    return {r2(sum), count};
}

// "2026-Q2" gives that key and those of months 4, 5 and 6. A month key comes back alone, since a
// payment toward a quarter can't be split by month.
std::vector<std::string> paid_keys(const std::string& period_key) {
    if (!is_quarter_key(period_key))
        return {period_key};
    const int year = std::stoi(period_key.substr(0, period_key.find("-Q")));
    // Takes the last character as the quarter's digit. Anything but 1 to 4, a letter included,
    // falls outside the range and throws below.
    const int q = period_key.back() - '0';
    if (q < 1 || q > 4)
        throw std::invalid_argument("Not a return period: " + period_key);
    std::vector<std::string> keys{period_key};
    for (int m = 3 * q - 2; m <= 3 * q; ++m)
        keys.push_back(prior::mi_key(year, m, "month"));
    return keys;
}

// One company in doubt makes the whole period unknown, because the worksheet shows a single sum
// for the scope.
bool paid_unknown(db::Connection& conn, const Scope& company_ids, const std::string& period_key) {
    const bool month = !is_quarter_key(period_key);
    std::string quarter_key, first, last;
    if (month) {
        const int year = std::stoi(period_key.substr(0, 4));
        const int m = std::stoi(period_key.substr(5, 2));
        // Finds the quarter holding the month: August gives (8 - 1) / 3 + 1 = 3. The date range
        // set next is needed for months only.
        quarter_key = prior::mi_key(year, (m - 1) / 3 + 1, "quarter");
        std::tie(first, last) = month_range(year, m);
    }
    for (const auto& company : group_companies(conn, company_ids)) {
        if (!prior::mi_paid_missing(conn, company, {period_key}).empty())
            return true;
        if (!month)
            continue;
        // Covered for the landed rule by its quarter's amount alone: the month's own share of
        // it is not known, so neither is what was paid for the month.
        const auto saved = prior::mi_paid_saved(conn, company.integer("id"));
        // An amount saved for the month itself settles it, and without one saved for the quarter
        // there is no shared amount to doubt.
        if (saved.count(period_key) || !saved.count(quarter_key))
            continue;
        // A quarter's amount leaves the month in doubt only if earlier pay is dated within that
        // month; one such row is enough.
        if (conn.query_one("SELECT 1 AS x FROM " + prior::earlier_sql() +
                               " p WHERE p.company_id=? AND p.through_date BETWEEN ? AND ? LIMIT 1",
                           {company.integer("id"), first, last}))
            return true;
    }
    return false;
}

// The 5080's line of city tax, naming how each city withheld for in the span is paid.
std::string city_line(db::Connection& conn, const Scope& cids, const std::string& start,
                      const std::string& end) {
    // Takes each locality with tax other than zero, negative amounts included, so a city can stand
    // in the list once per employee. Sorting keeps the wording from depending on the order of the
    // employees.
    std::vector<std::string> cities;
    for (const auto& e : by_employee(conn, cids, start, end, {"city_tax"}))
        for (const auto& l : e.localities)
            if (l.tax != 0.0)
                cities.push_back(l.city);
    std::sort(cities.begin(), cities.end());
    const std::string how = taxpay::city_payments_text(cities);
    return how.empty()
               ? "City income tax withheld (NOT on Form 5080)"
               : "City income tax withheld (NOT on Form 5080: " + how + " - see Tax Payments)";
}

// A month other than 0 wins over the quarter, which is then ignored.
Report mi5080(db::Connection& conn, const db::Row& company, int year, int month, int quarter) {
    // Held for the whole function, so that the tax withheld, the payments and the doubt about them
    // describe the same moment.
    const db::ReadSnapshot one_state(conn);
    const Scope cids = tax_ids(conn, company);
    std::string start, end, label, key;
    if (month != 0) {
        std::tie(start, end) = month_range(year, month);
        // The array doesn't check its index, so `month` has to be 1 to 12 by here; keep the
        // month_range call ahead of this line.
        label = fmt::format("{} {} (monthly)", MONTHS[static_cast<std::size_t>(month - 1)], year);
        key = prior::mi_key(year, month, "month");
    } else {
        std::tie(start, end) = quarter_range(year, quarter);
        label = fmt::format("Quarter {}, {} (quarterly)", quarter, year);
        key = prior::mi_key(year, quarter, "quarter");
    }
    const Totals t = totals(conn, cids, start, end);

    Report r = base(
        company, "Michigan Form 5080 - Sales, Use and Withholding Return (withholding figures)",
        fmt::format("{}  ({} to {})  |  MI account {}", label, start, end, account_of(company)));
    Section s;
    s.heading = "Withholding portion";
    s.kind = SectionKind::kv;
    s.rows = {
        kv("Gross wages paid", t.get("gross")),
        kv("Michigan taxable compensation", t.get("state_wages"), "after pre-tax deductions"),
        kv("Michigan income tax withheld  (enter on 5080 withholding line)", t.get("mi_tax")),
        kv("Number of employees paid", std::to_string(t.emp_count)),
        kv(city_line(conn, cids, start, end), t.get("city_tax")),
    };
    r.sections.push_back(std::move(s));
    // Passes the last month of the period, so quarter 3 gives month 9 and a due date in October.
    // The `false` picks the withholding return's day.
    r.notes.push_back(fmt::format(
        "Sales and use tax lines of Form 5080 are not part of payroll and must be completed "
        "separately. {}. Verify against current Michigan Treasury instructions.",
        due_after(conn, year, month != 0 ? month : 3 * quarter, false,
                  month != 0 ? "the next month" : "the month after the quarter ends")));

    const bool unknown = paid_unknown(conn, cids, key);
    // A month of a quarter whose pay before this program was typed for the quarter as a whole
    // holds only a share of that pay figured by calendar days: no balance of its own is told.
    const int month_q = (month + 2) / 3;
    // `unknown` is tested first, so at most one of the two notes about blank lines appears. For
    // July month_q is (7 + 2) / 3 = 3; for a quarterly return it is 0 and the test on `month`
    // rules it out.
    const bool by_quarter =
        !unknown && month != 0 &&
        prior::quarters_typed_whole(conn, ids(cids), year, "mi_tax").count(month_q) != 0;
    if (unknown)
        r.notes.push_back(mi_paid_unknown("Lines 10 to 14 of the official form are"));
    if (by_quarter)
        r.notes.push_back(fmt::format(
            "Lines 10 to 14 of the official form are left blank: pay before Tallyworth was "
            "entered by quarter for Q{} {}, so the Michigan tax withheld above counts only this "
            "month's share of it, figured by calendar days, and what your earlier provider paid "
            "is compared with the quarter's tax as a whole (Tax payments). Enter that pay by "
            "month with pay before Tallyworth for this month's own figures.",
            month_q, year));
    json form;
    form["year"] = year;
    form["month"] = month != 0 ? json(month) : json(nullptr);
    form["quarter"] = month != 0 ? json(nullptr) : json(quarter);
    form["mi_tax"] = t.get("mi_tax");
    // The sum is filled in even when it can't be relied on, so a reader of the form must look at
    // paid_unknown before using it.
    form["paid"] = paid_json(mi_paid(conn, cids, paid_keys(key)));
    form["paid_unknown"] = unknown || by_quarter;
    // The key is absent in other cases, not false, so a reader must test for its presence.
    if (by_quarter)
        form["paid_by_quarter"] = true;
    r.form = std::move(form);
    return r;
}

Report mi5081(db::Connection& conn, const db::Row& company, int year) {
    const db::ReadSnapshot one_state(conn);
    const Scope cids = tax_ids(conn, company);
    const auto [start, end] = year_range(year);
    Report r = base(
        company, "Michigan Form 5081 Worksheet - Annual Sales, Use and Withholding Reconciliation",
        fmt::format("Calendar year {}  |  MI account {}", year, account_of(company)));

    // The twelve months from one statement; a month without pay is a row of zeros.
    std::map<std::string, Totals> by_month;
    for (auto& m : totals_by_month(conn, cids, start, end, {"gross", "state_wages", "mi_tax"}))
        by_month.emplace(m.group, std::move(m));
    Section months;
    months.heading = "Michigan withholding by month";
    months.columns = {"Month", "Gross wages", "MI taxable wages", "MI tax withheld"};
    double gross = 0, wages = 0, tax = 0;
    for (int m = 1; m <= 12; ++m) {
        // Cuts "2026-03-01" to "2026-03", the form in which the months are looked up in by_month.
        const std::string prefix = month_range(year, m).first.substr(0, 7);
        const auto it = by_month.find(prefix);
        // Stands in for a month without pay. Looking up with find and falling back to this leaves
        // the map unchanged, and it must outlive the reference below.
        const Totals none;
        const Totals& t = it == by_month.end() ? none : it->second;
        months.rows.push_back({std::string(MONTHS[static_cast<std::size_t>(m - 1)]), t.get("gross"),
                               t.get("state_wages"), t.get("mi_tax")});
        gross += t.get("gross");
        wages += t.get("state_wages");
        tax += t.get("mi_tax");
    }
    // Sums the twelve months and rounds once. The form carries it beside the year's own total,
    // which comes from a separate query, so the two remain separate figures.
    const double monthly_total = r2(tax);
    months.totals = CellRow{std::string("TOTAL"), r2(gross), r2(wages), monthly_total};
    r.sections.push_back(std::move(months));

    const Totals t = totals(conn, cids, start, end);
    // The W-2s the form counts: of the people who get a W-2 at all (the rule of the W-2s and
    // the W-3), those with Michigan wages or tax, one person across the companies of the EIN once.
    std::int64_t w2_count = 0;
    for (const auto& e : by_employee(conn, cids, start, end, w2_figures(), false))
        if (gets_w2(e) && (e.get("state_wages") > 0 || e.get("mi_tax") > 0))
            ++w2_count;

    // Takes sixteen keys, twelve months and four quarters, so payments are found whether they were
    // logged by month or by quarter.
    std::vector<std::string> keys;
    for (int m = 1; m <= 12; ++m)
        keys.push_back(prior::mi_key(year, m, "month"));
    for (int q = 1; q <= 4; ++q)
        keys.push_back(prior::mi_key(year, q, "quarter"));
    auto paid = mi_paid(conn, cids, keys);
    // An annual filer's payment is recorded toward the year itself: one made online before the
    // form is filed is paid, and only a check sent with the form pays its balance.
    {
        const InScope scope = in(cids);
        db::Params params = scope.params;
        params.emplace_back(std::to_string(year));
        // Checks toward the year are left out. COALESCE matters here: in SQL a NULL method
        // compared with 'check' gives NULL, which would silently drop a payment with no method
        // recorded.
        const auto row = conn.query_one(
            "SELECT COALESCE(SUM(amount),0) AS s, COUNT(*) AS n FROM tax_payments WHERE "
            "company_id " +
                scope.sql + " AND kind='mi_wh' AND period_key=? AND COALESCE(method,'')<>'check'",
            params);
        if (row) {
            paid.first = r2(paid.first + db::number_or_zero(*row, "s"));
            paid.second += row->integer("n");
        }
    }

    // Whether some company's pay before this program in the year has periods whose earlier
    // payments aren't entered, by the report's company's filing frequency.
    const std::string mode = prior::mi_mode(company);
    std::vector<std::string> mode_keys;
    // Any mode other than "month" is taken as quarterly and gives four keys.
    for (int n = 1; n <= (mode == "month" ? 12 : 4); ++n)
        mode_keys.push_back(prior::mi_key(year, n, mode));
    bool unknown = false;
    // A company without earlier pay in the year is passed over, and the first one with a gap
    // settles the answer.
    for (const auto& c : group_companies(conn, cids))
        if (prior::has_any(conn, c.integer("id"), year, true) &&
            !prior::mi_paid_missing(conn, c, mode_keys).empty()) {
            unknown = true;
            break;
        }

    Section rec;
    rec.heading = "Reconciliation";
    rec.kind = SectionKind::kv;
    // With payments unknown the value is empty text and not 0.00, which would read as nothing
    // having been paid.
    rec.rows = {
        kv("Total Michigan income tax withheld for the year", t.get("mi_tax")),
        kv("Total Michigan wages on W-2s (box 16)", t.get("state_wages")),
        kv("Michigan tax on W-2s (box 17)", t.get("mi_tax"), "should equal withheld"),
        kv("Number of W-2s issued", std::to_string(w2_count)),
        unknown ? kv("Total withholding payments made during year", std::string(),
                     "enter from your 5080 payment records")
                : kv("Total withholding payments made during year", paid.first,
                     "from Tax Payments and pay before Tallyworth; check it against your 5080 "
                     "payment records"),
    };
    r.sections.push_back(std::move(rec));
    r.notes.push_back(
        fmt::format("Form 5081 is due {}. Worksheet only.",
                    dates::us(dates::iso(filings::year_end_due(conn, year).mi_5081))));
    if (unknown)
        r.notes.push_back(mi_paid_unknown("Line 19a and Part 4 of the official form are"));

    json form;
    form["year"] = year;
    form["state_wages"] = t.get("state_wages");
    form["mi_tax"] = t.get("mi_tax");
    form["monthly_total"] = monthly_total;
    form["w2_count"] = w2_count;
    form["paid"] = paid_json(paid);
    form["paid_unknown"] = unknown;
    r.form = std::move(form);
    return r;
}

} // namespace tw::reports
