/*
 * Works out which tax returns a company has to file, when each is due and whether it is filed, due
 * or overdue, and stores the marks that say a return was filed. A list starts with basis_of, which
 * reads the first day, the due-date facts and the marks once; candidates then proposes a year's
 * returns, and item_of gives each its final date and status. The public lists differ in which
 * candidates they let through. A mark is stored under one company but read for all companies of
 * the employer, and it is found by form and period key, so both must be written the same way
 * everywhere.
 */
#include "output/reports/filings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "core/errors.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/next_payroll.hpp"
#include "output/figures/totals.hpp"
#include "output/taxpay/log.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/id_lists.hpp"
#include "store/transaction.hpp"
#include "taxes/taxpay/calendar.hpp"
#include "taxes/taxpay/deposit_due.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::filings {

// Every form key that candidates uses must have an entry here, because item_of dereferences the
// result of form_of without a check. mark_filed refuses a key that isn't listed.
const std::vector<Form> FORMS = {
    {"941", "Form 941 (federal quarterly return)", "IRS"},
    {"940", "Form 940 (federal unemployment, yearly)", "IRS"},
    {"w2", "W-2s to employees and W-2/W-3 to the Social Security Administration", "SSA"},
    {"mi5080", "Michigan Form 5080 (withholding return)", "Michigan Treasury"},
    {"mi5081", "Michigan Form 5081 (yearly reconciliation, with W-2s)", "Michigan Treasury"},
    {"uia", "Michigan UIA quarterly wage/tax report (file even if $0)", "Michigan UIA (MiUI)"},
    {"1099",
     "1099-NEC for contractors paid $2,000 or more ($600 for payments before 2026; the "
     "Contractors page makes them)",
     "IRS"},
    {"miw2", "W-2s to Michigan Treasury (Michigan copies, through MTO)", "Michigan Treasury"},
    {"city5321", "City of Detroit Form 5321 (yearly withholding reconciliation, with W-2s)",
     "Michigan Treasury"},
    {"city_annual", "City income tax yearly withholding reconciliation", "The city"},
};

namespace {

// The yearly reconciliation form of a city as the city names it, in parentheses after the
// city's name; "the city's own form" for one whose form isn't known here. Detroit's Form 5321
// is a filing of its own.
std::string city_form(std::string_view city) {
    static constexpr std::pair<std::string_view, std::string_view> FORMS_OF[] = {
        {"flint", "Form FW-3"},
        {"grand rapids", "Form GR-W-3"},
    };
    // Trimmed and lowercased before the comparison, so " Grand Rapids" gives " (Form GR-W-3)". The
    // leading blank of the result lets it be appended straight to the name.
    const std::string key = text::lower(text::strip(city));
    for (const auto& [name, form] : FORMS_OF)
        if (key == name)
            return fmt::format(" ({})", form);
    return " (the city's own form)";
}

} // namespace

// Month and day of the Form 941 due date for quarters 1 to 4, before any move to a business day.
// The fourth falls in the following year, which the reader of this table has to add.
const std::array<std::pair<int, int>, 4> QDUE = {{{4, 30}, {7, 31}, {10, 31}, {1, 31}}};

// The pointer is into FORMS, so the caller doesn't own it; null means an unknown key.
const Form* form_of(std::string_view key) {
    for (const Form& f : FORMS)
        if (f.key == key)
            return &f;
    return nullptr;
}

namespace {

using dates::Date;
using std::chrono::days;

const char* const MONTHS[] = {"January",   "February", "March",    "April",
                              "May",       "June",     "July",     "August",
                              "September", "October",  "November", "December"};

// Takes a month from 1 to 12 and doesn't check it; 9 gives "Sep".
std::string short_month(int m) {
    return std::string(MONTHS[m - 1]).substr(0, 3);
}

// Throws for a day the calendar lacks, such as 30 February, instead of rolling into the next
// month. Days that come from settings are therefore limited before they get here.
Date ymd(int y, int m, int d) {
    const std::chrono::year_month_day v{std::chrono::year{y},
                                        std::chrono::month{static_cast<unsigned>(m)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
    if (!v.ok())
        throw std::invalid_argument(fmt::format("no such day {}-{}-{}", y, m, d));
    return Date(v);
}

// Gives 28 or 29 February as the year has it: the 29th for 2028, the 28th for 2027.
Date last_of_february(int y) {
    return Date(std::chrono::year_month_day_last{
        std::chrono::year{y}, std::chrono::month_day_last{std::chrono::February}});
}

int year_of(Date d) {
    return static_cast<int>(std::chrono::year_month_day(d).year());
}

int month_of(Date d) {
    return static_cast<int>(static_cast<unsigned>(std::chrono::year_month_day(d).month()));
}

// The month after a quarter: (year, month).
std::pair<int, int> after_quarter(int y, int q) {
    // Quarter 2 gives month 7 of the same year; quarter 4 gives January of the next.
    return q == 4 ? std::pair{y + 1, 1} : std::pair{y, 3 * q + 1};
}

// Such as "2026-Q2". Marks are looked up by this exact text, so changing the format would lose the
// marks already stored.
std::string quarter_key(int y, int q) {
    return fmt::format("{}-Q{}", y, q);
}

// The agency details the due dates need; any trouble reading them gives the defaults.
struct DueFacts {
    // The extra closed days, handed on to each move to a business day.
    std::string extra;
    int mi_day = 20;
    int uia_day = 25;
};

// A due day as stored: digits from 1 to 28 (every month has it), empty for the default.
std::optional<int> due_day(const std::string& stored, int fallback) {
    const std::string s = text::strip(stored);
    if (s.empty())
        return fallback;
    // The length limit also keeps std::stoi from overflowing. " 15 " gives 15; "2x", "31" and
    // "015" give nothing, which the caller tells apart from an empty text.
    if (!scan::all_digits(s) || s.size() > 2)
        return std::nullopt;
    const int d = std::stoi(s);
    if (d < 1 || d > 28)
        return std::nullopt;
    return d;
}

DueFacts due_facts(db::Connection& conn) {
    try {
        const auto f = taxpay::facts(conn);
        const auto mi = due_day(f.at("mi_due_day"), 20);
        const auto uia = due_day(f.at("uia_due_day"), 25);
        // One bad day drops all three facts: with a UIA day of "40", a good Michigan day and the
        // extra closed days are set aside too, and 20, 25 and no extra days are used.
        if (!mi || !uia)
            return {};
        return {f.at("extra_holidays"), *mi, *uia};
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<Date> first_payroll(db::Connection& conn, std::int64_t company_id) {
    // Uploaded runs of the old program don't count as a first payroll. The COALESCE is needed
    // because a NULL run_type compared with != would give NULL and drop the run; here it counts as
    // regular. MIN returns a row even when no run matches, so having a row doesn't mean there was
    // a payroll.
    const auto row = conn.query_one(
        "SELECT MIN(pay_date) AS d FROM payroll_runs WHERE company_id=? AND status='final' AND "
        "COALESCE(NULLIF(run_type, ''), 'regular') != 'imported'",
        {company_id});
    return row ? dates::read_date(row->text("d")) : std::nullopt;
}

// A return that may be due: its keys and words, the last day of its period and its due day
// before the move to a business day.
struct Candidate {
    // form and period_key together are the key of the mark; period_label is just for reading.
    std::string form, period_key, period_label;
    Date end, due;
    std::optional<Link> link;
};

// The distinct city names of the year's finished pay lines that withheld city tax, trimmed.
std::vector<std::string> cities_of(db::Connection& conn, std::int64_t company_id, int year) {
    return reports::withheld_cities(conn, company_id, fmt::format("{}-01-01", year),
                                    fmt::format("{}-12-31", year));
}

// The first day a quarter's returns may be this program's (taxpay::own_periods_from): a quarter
// that ended before it is the earlier provider's to file.
std::optional<Date> own_from(db::Connection& conn, std::int64_t company_id,
                             const std::optional<Date>& first, Date today) {
    // Pay from before this program is looked up only when there is no first payroll.
    return taxpay::own_periods_from(
        first, first ? std::nullopt : engine::earlier_pay_through(conn, company_id), today);
}

// Lists the returns of year y in no useful order and without regard to today. Yearly returns are
// added without a look at start_day, so each caller has to keep out those whose period ended
// before it.
std::vector<Candidate> candidates(db::Connection& conn, const db::Row& company, int y,
                                  Date start_day, const std::optional<Date>& first,
                                  const std::optional<Date>& quarters_from, const DueFacts& df,
                                  const Marks& marks) {
    std::vector<Candidate> out;
    for (int q = 1; q <= 4; ++q) {
        const Date qe = dates::quarter_bounds(y, q).second;
        // The two days can differ: start_day also counts prior wages typed in, while quarters_from
        // is where the program's own quarters begin. With a start_day of 2026-05-08 the first
        // quarter, ended 31 March, is skipped and the second, ending 30 June, passes that test.
        if (qe < start_day || (quarters_from && qe < *quarters_from))
            continue;
        const auto [ay, am] = after_quarter(y, q);
        // The return's date is the one the deposits' check instructions name.
        out.push_back(
            {"941", quarter_key(y, q),
             fmt::format("Q{} {} ({} - {})", q, y, short_month(3 * q - 2), short_month(3 * q)), qe,
             taxes::form_941_due(qe, df.extra), Link{"941", y, q, 0, ""}});
        // Due in the month after the quarter: with the default day, the fourth quarter of 2026 is
        // due 2027-01-25.
        out.push_back({"uia", quarter_key(y, q), fmt::format("Q{} {}", q, y), qe,
                       ymd(ay, am, df.uia_day), Link{"uia1028", y, q, 0, ""}});
    }
    const Date dec31 = ymd(y, 12, 31);
    // Most of these dates have already been through due, and item_of sends them through it again,
    // so due has to leave a business day where it is.
    const YearEndDue ye = year_end_due(y, df.extra);
    const std::string yk = std::to_string(y);
    // A 501(c)(3) organization is exempt from federal unemployment tax, so a year in which the
    // company is one has no Form 940.
    if (!db::org_501c3_in(company, std::int64_t{y}))
        out.push_back({"940", yk, yk, dec31, ye.form_940, Link{"940", y, 0, 0, ""}});
    out.push_back({"w2", yk, yk, dec31, ye.w2, Link{"w2", y, 0, 0, ""}});
    out.push_back({"1099", yk, yk, dec31, ye.nec_1099, std::nullopt});
    out.push_back({"miw2", yk, yk, dec31, ye.mi_w2, Link{"w2", y, 0, 0, ""}});
    out.push_back({"mi5081", yk, yk, dec31, ye.mi_5081, Link{"mi5081", y, 0, 0, ""}});

    // Without the city tax feature no city return is listed, even if pay lines of the year
    // withheld city tax.
    if (company.integer("feature_city_tax") != 0) {
        bool detroit = false;
        std::vector<std::string> others;
        for (const auto& name : cities_of(conn, company.integer("id"), y)) {
            if (text::lower(name) == "detroit")
                detroit = true;
            else
                others.push_back(name);
        }
        // A city's reconciliation is filed from the W-2s' boxes 18 to 20, earlier pay included.
        if (detroit)
            out.push_back(
                {"city5321", yk, yk, dec31, last_of_february(y + 1), Link{"w2", y, 0, 0, ""}});
        // All cities but Detroit share one return and so one mark, with a label such as "2026:
        // Flint (Form FW-3), Lansing (the city's own form)". The names are sorted before the form
        // names are added.
        if (!others.empty()) {
            std::sort(others.begin(), others.end());
            for (auto& name : others)
                name += city_form(name);
            out.push_back({"city_annual", yk, fmt::format("{}: {}", y, text::join(others, ", ")),
                           dec31, ymd(y + 1, 2, 28), Link{"w2", y, 0, 0, ""}});
        }
    }

    // Pay typed in from before this program alone never gives a Form 5080: those returns were
    // the old program's to file.
    const std::string freq = company.text("mi_filing_frequency");
    if (!first)
        return out;
    // A quarter whose Form 5080 was marked filed keeps the frequency it was filed on, whatever
    // the setting says now: the returns filed stand as they were.
    const auto filed_as = [&](int q) {
        // Months are tried first, so a single marked month makes the whole quarter monthly: with
        // "2026-04" marked, April to June stay monthly even if the setting now says quarterly. An
        // empty setting counts as monthly.
        for (int m = 3 * q - 2; m <= 3 * q; ++m)
            if (marks.contains({"mi5080", fmt::format("{}-{:02d}", y, m)}))
                return std::string("monthly");
        if (marks.contains({"mi5080", quarter_key(y, q)}))
            return std::string("quarterly");
        return freq.empty() ? std::string("monthly") : freq;
    };
    for (int q = 1; q <= 4; ++q) {
        const std::string f = filed_as(q);
        // A frequency that is neither monthly nor quarterly adds no Form 5080 for the quarter.
        if (f == "monthly") {
            for (int m = 3 * q - 2; m <= 3 * q; ++m) {
                const Date me = dates::month_bounds(y, m).second;
                // The month holding the first payroll is kept: with a first payday of 2026-05-08,
                // April is skipped and May is listed, due in June.
                if (me < *first)
                    continue;
                const int ny = m == 12 ? y + 1 : y, nm = m == 12 ? 1 : m + 1;
                out.push_back({"mi5080", fmt::format("{}-{:02d}", y, m),
                               fmt::format("{} {}", MONTHS[m - 1], y), me, ymd(ny, nm, df.mi_day),
                               Link{"mi5080", y, 0, m, "month"}});
            }
        } else if (f == "quarterly") {
            const Date qe = dates::quarter_bounds(y, q).second;
            if (qe < *first)
                continue;
            const auto [ay, am] = after_quarter(y, q);
            out.push_back({"mi5080", quarter_key(y, q), fmt::format("Q{} {}", q, y), qe,
                           ymd(ay, am, df.mi_day), Link{"mi5080", y, q, 0, "quarter"}});
        }
    }
    return out;
}

std::string clean(std::string_view s) {
    return text::strip(s);
}

// One lock per company for the sample settling: a second page opened at the same moment waits
// and then finds everything settled.
std::mutex& settle_lock(std::int64_t company_id) {
    // guard protects just the map and is released on return; the caller locks the company's own
    // mutex. Entries are not erased, so the reference handed out stays good.
    static std::mutex guard;
    static std::map<std::int64_t, std::unique_ptr<std::mutex>> locks;
    std::lock_guard g(guard);
    auto& m = locks[company_id];
    if (!m)
        m = std::make_unique<std::mutex>();
    return *m;
}

} // namespace

// The earlier of the first payroll made here and the first day of the earliest quarter of prior
// wages; nothing when the company has neither, and then its lists are empty.
std::optional<Date> start(db::Connection& conn, const db::Row& company) {
    const std::int64_t cid = company.integer("id");
    std::optional<Date> out = first_payroll(conn, cid);
    // year * 10 + quarter sorts by time: the fourth quarter of 2025 is 20254, ahead of 20261 for
    // the first of 2026.
    const auto prior = conn.query_one(
        "SELECT year, quarter FROM prior_wages WHERE company_id=? AND quarter BETWEEN 1 AND 4 "
        "ORDER BY year * 10 + quarter LIMIT 1",
        {cid});
    if (prior) {
        const auto y = prior->integer("year");
        const auto q = prior->integer("quarter");
        // Keeps the year within what the cast to int and the calendar can hold; a row outside the
        // range is passed over and the first payroll stands.
        if (y >= 1 && y <= 9999) {
            const Date d = ymd(static_cast<int>(y), static_cast<int>(3 * q - 2), 1);
            if (!out || d < *out)
                out = d;
        }
    }
    return out;
}

std::vector<std::int64_t> employer_ids(db::Connection& conn, std::int64_t company_id) {
    // Its id, EIN and demo flag are all the employer's ids need.
    const auto company = employer::company_identity(conn, company_id);
    // The company's own id is in the result on every path, even when its row isn't found, so its
    // own marks can still be read and removed.
    if (!company)
        return {company_id};
    auto ids = employer::tax_ids(conn, *company);
    if (std::find(ids.begin(), ids.end(), company_id) == ids.end())
        ids.push_back(company_id);
    return ids;
}

Marks filed(db::Connection& conn, std::int64_t company_id) {
    Marks out;
    // A sister's mark first, so the company's own, where it has one, is the one kept.
    db::for_id_chunks(
        conn, "SELECT * FROM filings WHERE company_id IN (%IDS%) ORDER BY company_id = ?, id",
        employer_ids(conn, company_id), {}, {company_id}, [&](db::Row& r) {
            Filing f{r.integer("id"),      r.integer("company_id"), r.text("form"),
                     r.text("period_key"), r.text("filed_date"),    r.text("confirmation"),
                     r.text("note"),       r.text("created_at")};
            auto key = std::pair{f.form, f.period_key};
            // Assignment replaces an earlier entry, so the last row read for a key wins; the
            // query's ordering relies on this. The key was copied out beforehand because f is
            // moved from here.
            out[std::move(key)] = std::move(f);
        });
    return out;
}

Date due(Date d, std::string_view extra) {
    return taxpay::next_business_day(d, extra);
}

YearEndDue year_end_due(int year, std::string_view extra) {
    const Date jan31 = due(ymd(year + 1, 1, 31), extra);
    // The values fill YearEndDue by position, so their order must follow its declaration.
    return {jan31, jan31, jan31, taxes::form_940_due(year, extra),
            due(ymd(year + 1, 2, 28), extra)};
}

YearEndDue year_end_due(db::Connection& conn, int year) {
    return year_end_due(year, due_facts(conn).extra);
}

namespace {

// The return a candidate is, with its due date moved to a business day and its status.
Item item_of(Candidate& c, const DueFacts& df, const Marks& marks, Date today) {
    // The status is judged on the moved date, not the plain one. The candidate's link is moved
    // out, so a candidate can be turned into an item once.
    const Date moved = due(c.due, df.extra);
    const Form& form = *form_of(c.form);
    Item it{c.form, c.period_key, form.label, form.agency,      c.period_label, dates::iso(moved),
            "",     "",           "",         std::move(c.link)};
    const auto mark = marks.find({c.form, c.period_key});
    if (mark != marks.end()) {
        it.filed_date = mark->second.filed_date;
        it.confirmation = mark->second.confirmation;
    }
    // A mark without a filed date doesn't count as filed. A return due today is due_soon, not
    // overdue. With a due date of 2026-07-31, 1 July is 30 days ahead and gives due_soon, while 30
    // June gives upcoming.
    if (!it.filed_date.empty())
        it.status = "filed";
    else if (moved < today)
        it.status = "overdue";
    else if ((moved - today).count() <= 30)
        it.status = "due_soon";
    else
        it.status = "upcoming";
    return it;
}

// What every list of a company's returns reads once: the day its returns begin, the due-date
// facts, the returns marked filed and where its own periods begin.
struct Basis {
    Date start_day;
    DueFacts df;
    Marks marks;
    // first is the first payroll made here and is empty for a company that has only prior wages;
    // start_day may then still be set.
    std::optional<Date> first, quarters_from;

    std::vector<Candidate> candidates_of(db::Connection& conn, const db::Row& company,
                                         int y) const {
        return candidates(conn, company, y, start_day, first, quarters_from, df, marks);
    }
};

// The marks are read here unless the caller has them already.
std::optional<Basis> basis_of(db::Connection& conn, const db::Row& company, Date today,
                              const Marks* marks) {
    const auto start_day = start(conn, company);
    if (!start_day)
        return std::nullopt;
    const std::int64_t id = company.integer("id");
    Basis b{*start_day, due_facts(conn), marks ? *marks : filed(conn, id), first_payroll(conn, id),
            std::nullopt};
    // Filled after the braces because own_from needs b.first.
    b.quarters_from = own_from(conn, id, b.first, today);
    return b;
}

void by_due_date(std::vector<Item>& items) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        const bool fa = a.status == "filed", fb = b.status == "filed";
        // Unfiled returns come first, then by due date and form. The dates are YYYY-MM-DD text,
        // which sorts as dates do. Equal items keep the order in which candidates added them.
        return std::tie(fa, a.due_date, a.form) < std::tie(fb, b.due_date, b.form);
    });
}

std::vector<Item> returns_of(db::Connection& conn, const db::Row& company, Date today,
                             int horizon_days, int back_days, const Marks* marks) {
    const auto b = basis_of(conn, company, today, marks);
    if (!b)
        return {};
    const int this_year = year_of(today);

    std::vector<Item> out;
    // Last year is needed because its final returns fall due early this year. However large the
    // two limits are, no other year is reached.
    for (int y : {this_year - 1, this_year}) {
        for (auto& c : b->candidates_of(conn, company, y)) {
            if (c.end < b->start_day)
                continue;
            const Date moved = due(c.due, b->df.extra);
            // The two limits count from different days: back_days from the moved due date,
            // horizon_days from the end of the period. With 60 back, a return due 30 April is last
            // shown on 29 June; with 30 ahead, a quarter ending 30 June first appears on 31 May.
            if ((today - moved).count() > back_days || (c.end - today).count() > horizon_days)
                continue;
            out.push_back(item_of(c, b->df, b->marks, today));
        }
    }
    by_due_date(out);
    return out;
}

std::vector<Item> year_end_of(db::Connection& conn, const db::Row& company, int year, Date today,
                              const Marks* marks) {
    const Date dec31 = ymd(year, 12, 31);
    const auto b = basis_of(conn, company, today, marks);
    // A company that began after 31 December has nothing to file for that year. Past this test,
    // the filter on the period's end needs no second look at start_day.
    if (!b || b->start_day > dec31)
        return {};
    std::vector<Item> out;
    // Everything whose period ends with the year: its last quarter, its December, the year.
    for (auto& c : b->candidates_of(conn, company, year))
        if (c.end == dec31)
            out.push_back(item_of(c, b->df, b->marks, today));
    by_due_date(out);
    return out;
}

std::vector<Item> pending_of(db::Connection& conn, const db::Row& company, Date today,
                             const Marks* marks) {
    std::vector<Item> out;
    // Overdue returns stay in this list until they are marked or fall behind the back limit.
    for (auto& it : returns_of(conn, company, today, RETURNS_AHEAD_DAYS, RETURNS_BACK_DAYS, marks))
        if (it.status != "filed")
            out.push_back(std::move(it));
    return out;
}

} // namespace

std::vector<Item> returns(db::Connection& conn, const db::Row& company, Date today,
                          int horizon_days, int back_days) {
    return returns_of(conn, company, today, horizon_days, back_days, nullptr);
}

std::vector<Item> year_end(db::Connection& conn, const db::Row& company, int year, Date today) {
    return year_end_of(conn, company, year, today, nullptr);
}

// Uses the caller's marks in place of a fresh read; they should be those filed gives for this
// company, or statuses and Form 5080 frequencies will not match the stored marks.
std::vector<Item> year_end(db::Connection& conn, const db::Row& company, int year, Date today,
                           const Marks& marks) {
    return year_end_of(conn, company, year, today, &marks);
}

std::vector<Item> of_year(db::Connection& conn, const db::Row& company, int year, Date today) {
    const auto b = basis_of(conn, company, today, nullptr);
    if (!b)
        return {};
    std::vector<Item> out;
    // No window around today applies here: filed returns and ones far ahead are all listed, and
    // today affects the status.
    for (auto& c : b->candidates_of(conn, company, year))
        if (!(c.end < b->start_day))
            out.push_back(item_of(c, b->df, b->marks, today));
    return out;
}

// The period key is stored as given. It must be written as candidates writes it, such as
// "2026-Q2", "2026-04" or "2026", or the lists won't find the mark. A bad form or date is refused
// before anything is written.
void mark_filed(db::Connection& conn, std::int64_t company_id, std::string_view form,
                std::string_view period_key, std::string_view filed_date,
                std::string_view confirmation, std::string_view note) {
    if (!form_of(form))
        throw UserError("Unknown return.");
    const auto day = dates::read_typed(filed_date);
    if (!day)
        throw UserError(dates::typed_refusal("Filed date", filed_date));
    db::Transaction tx(conn);
    // Where the row collides with a stored one on a unique key, SQLite deletes the old row and
    // inserts this one, so columns not named here start again from their defaults.
    tx.execute("INSERT OR REPLACE INTO filings (company_id, form, period_key, filed_date, "
               "confirmation, note) VALUES (?, ?, ?, ?, ?, ?)",
               {company_id, std::string(form), std::string(period_key), dates::iso(*day),
                clean(confirmation), clean(note)});
    tx.commit();
}

bool unmark(db::Connection& conn, std::int64_t company_id, std::string_view form,
            std::string_view period_key) {
    // The mark is the employer's: a sister company's of the same return goes too.
    db::Transaction tx(conn);
    // Counts the rows removed over all companies of the employer; finding none is no error and
    // gives false.
    int n = 0;
    for (const std::int64_t id : employer_ids(conn, company_id))
        n += tx.execute("DELETE FROM filings WHERE company_id=? AND form=? AND period_key=?",
                        {id, std::string(form), std::string(period_key)});
    tx.commit();
    return n > 0;
}

std::vector<Item> pending(db::Connection& conn, const db::Row& company, Date today) {
    return pending_of(conn, company, today, nullptr);
}

std::vector<Item> pending(db::Connection& conn, const db::Row& company, Date today,
                          const Marks& marks) {
    return pending_of(conn, company, today, &marks);
}

namespace {

// The marks are read only when the quarter just ended is the program's, unless the caller has
// them already.
std::pair<int, int> report_quarter_of(db::Connection& conn, const db::Row& company, Date today,
                                      std::string_view form, const Marks* given) {
    const int y = year_of(today);
    const int q = (month_of(today) - 1) / 3 + 1;
    // On 2026-02-10 the running quarter is 1, so the quarter just ended is the fourth of 2025.
    const int py = q == 1 ? y - 1 : y;
    const int pq = q == 1 ? 4 : q - 1;
    // A quarter that ended before the first payroll (before one, by the last payday of pay
    // before this program) holds none of this program's paychecks: its returns aren't this
    // program's to fill in, so the quarter now running is offered.
    const std::int64_t cid = company.integer("id");
    if (const auto from = own_from(conn, cid, first_payroll(conn, cid), today);
        from && dates::quarter_bounds(py, pq).second < *from)
        return {y, q};
    // The empty Marks is a stand-by for the reference below, which avoids copying the caller's
    // map.
    const Marks marks = given ? Marks() : filed(conn, cid);
    const Marks& of = given ? *given : marks;
    const auto mark = of.find({std::string(form), quarter_key(py, pq)});
    const bool is_filed = mark != of.end() && !mark->second.filed_date.empty();
    Date due_on;
    // These are plain calendar days, not moved to a business day. Each form other than "941" is
    // taken as due on the 25th of the month after the quarter.
    if (form == "941") {
        const auto [m, d] = QDUE[pq - 1];
        due_on = ymd(pq == 4 ? py + 1 : py, m, d);
    } else {
        const auto [ay, am] = after_quarter(py, pq);
        due_on = ymd(ay, am, 25);
    }
    // An unfiled quarter is offered for 31 days past its due date. For Form 941 of the first
    // quarter of 2026, due 30 April, that is through 31 May; from 1 June, or once it is filed, the
    // running quarter is offered.
    if (!is_filed && today <= due_on + days{31})
        return {py, pq};
    return {y, q};
}

} // namespace

std::pair<int, int> report_quarter(db::Connection& conn, const db::Row& company, Date today,
                                   std::string_view form) {
    return report_quarter_of(conn, company, today, form, nullptr);
}

std::pair<int, int> report_quarter(db::Connection& conn, const db::Row& company, Date today,
                                   std::string_view form, const Marks& marks) {
    return report_quarter_of(conn, company, today, form, &marks);
}

// One setting per company, holding the day its samples were last settled.
std::string settled_key(std::int64_t company_id) {
    return fmt::format("demo_settled_{}", company_id);
}

void settle_demo(db::Connection& conn, const db::Row& company, Date today) {
    // Keeps sample payments and marks off real companies. A row read without the is_demo column
    // counts as real.
    if (company.size() == 0 || !company.has("is_demo") || company.integer("is_demo") == 0)
        return;
    const std::int64_t cid = company.integer("id");
    // Held to the end, so payments, marks and the setting of one company are written by one caller
    // at a time within this process.
    std::lock_guard lock(settle_lock(cid));
    const std::string today_iso = dates::iso(today);
    const int y = year_of(today);
    for (int year : {y - 1, y}) {
        for (const auto& o : taxpay::obligations(conn, company, year, today)) {
            // Amounts of 0.004 or less, under half a cent, count as paid. The dates compare as
            // YYYY-MM-DD text, and what is due today is settled too.
            if (!(o.remaining > 0.004) || o.due_date > today_iso)
                continue;
            taxpay::log_payment(conn, cid, o, "electronic", o.due_date, std::string(SAMPLE),
                                std::nullopt, std::string(SAMPLE_NOTE), today);
        }
    }
    // The list is made once before the loop, so the marks written inside don't change it. Each
    // return is marked as filed on its due date.
    for (const auto& it : returns(conn, company, today))
        if (it.status != "filed" && it.due_date <= today_iso)
            mark_filed(conn, cid, it.form, it.period_key, it.due_date, SAMPLE, SAMPLE_NOTE);
    // Written last, so a failure above leaves the setting as it was.
    db::set_setting(conn, settled_key(cid), today_iso);
}

} // namespace tw::filings
