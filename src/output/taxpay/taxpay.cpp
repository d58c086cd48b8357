/*
 * Adds up the taxes of final payrolls, cuts dates into deposit and filing periods, and works out
 * whether an employer deposits monthly or semiweekly in a given year. Schedule does the last:
 * semiweekly tries the setting, then the lookback total, then the next-day deposits of the year
 * before, while work_triggers in turn asks semiweekly how its year starts. Payrolls, settings,
 * table amounts and answers are kept in the object once first needed, so its methods share them
 * and one date for today. A caller with its own payday figures hands them over through preload
 * before asking about that year. Several free functions build a Schedule for one call and drop it.
 */
#include "output/taxpay/taxpay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "engine/base/employer.hpp"
#include "engine/corrections/cash_wages.hpp"
#include "engine/prior/prior.hpp"
#include "output/figures/line_table.hpp"
#include "output/figures/record.hpp"
#include "output/figures/scope.hpp"
#include "output/figures/totals.hpp"
#include "output/figures/uia_wages.hpp"
#include "output/taxpay/sendby.hpp"
#include "output/taxpay/settle.hpp"
#include "store/row_numbers.hpp"
#include "taxes/taxpay/deposit_due.hpp"
#include "taxes/taxpay/methods.hpp"
#include "timekeeping/base/timeclock.hpp"

namespace tw::taxpay {

std::vector<std::int64_t> gids(db::Connection& conn, const db::Row& company) {
    return employer::tax_ids(conn, company);
}

reports::InScope in(const std::vector<std::int64_t>& company_ids) {
    return reports::in(company_ids);
}

reports::InScope in(std::int64_t company_id) {
    return reports::in(reports::ids(company_id));
}

// A select list for queries that call pay_lines `pl`; raw_sums reads the same aliases, so the two
// must change together. Social security and Medicare hold both the employee's and the employer's
// share. COALESCE turns the NULL that SUM gives over no rows into 0.
const char* const P941 =
    "COALESCE(SUM(pl.ss + pl.er_ss),0) AS ss, COALESCE(SUM(pl.medicare + pl.er_medicare + "
    "pl.addl_medicare),0) AS medicare, COALESCE(SUM(pl.fit),0) AS fitw, "
    "COALESCE(SUM(pl.mi_tax),0) AS mi, COALESCE(SUM(pl.suta),0) AS uia, "
    "COALESCE(SUM(pl.futa),0) AS futa";

namespace {

// The six sums of a row read with P941, unrounded.
Sums raw_sums(const db::Row& row) {
    Sums s;
    s.ss = db::number_or_zero(row, "ss");
    s.medicare = db::number_or_zero(row, "medicare");
    s.fitw = db::number_or_zero(row, "fitw");
    s.mi = db::number_or_zero(row, "mi");
    s.uia = db::number_or_zero(row, "uia");
    s.futa = db::number_or_zero(row, "futa");
    return s;
}

} // namespace

Sums rounded(Sums s) {
    s.ss = rounding::r2(s.ss);
    s.medicare = rounding::r2(s.medicare);
    s.fitw = rounding::r2(s.fitw);
    s.mi = rounding::r2(s.mi);
    s.uia = rounding::r2(s.uia);
    s.futa = rounding::r2(s.futa);
    return s;
}

// The parts may already be in cents, but adding doubles can leave a tiny remainder, so the sum is
// rounded again.
double Sums::q941() const {
    return rounding::r2(ss + medicare + fitw);
}

// Both end dates count. Only runs with status 'final' are added, by pay date and not by the days
// worked.
Sums sums(db::Connection& conn, const std::vector<std::int64_t>& company_ids, dates::Date start,
          dates::Date end) {
    const reports::InScope scope = in(company_ids);
    // The scope's own parameters go first because its placeholders stand before the two of BETWEEN
    // in the query; the order here must follow the text of the SQL.
    db::Params p = scope.params;
    p.emplace_back(dates::iso(start));
    p.emplace_back(dates::iso(end));
    const auto row =
        conn.query_one(std::string("SELECT ") + P941 +
                           " FROM pay_lines pl JOIN payroll_runs r ON "
                           "r.id=pl.run_id WHERE r.company_id " +
                           scope.sql + " AND r.status='final' AND r.pay_date BETWEEN ? AND ?",
                       p);
    return row ? rounded(raw_sums(*row)) : Sums{};
}

Sums sums(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
          std::string_view start, std::string_view end) {
    return sums(conn, company_ids, dates::parse_date(start), dates::parse_date(end));
}

// Strictly before: a payroll paid on `date` itself doesn't count. The date is parsed and written
// again as ISO text, because the query compares pay dates as text.
bool has_pay_before(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                    std::string_view date) {
    const reports::InScope scope = in(company_ids);
    db::Params p = scope.params;
    p.emplace_back(dates::iso(dates::parse_date(date)));
    return conn
        .query_one("SELECT 1 FROM payroll_runs WHERE company_id " + scope.sql +
                       " AND status='final' AND pay_date < ? LIMIT 1",
                   p)
        .has_value();
}

namespace {

// The deposit amounts of a table's data, the IRS's own where it has none.
template <class Json> Thresholds thresholds_of(const Json& data) {
    Thresholds t;
    // Each field's default is passed as the fallback, so a table that lacks one amount keeps the
    // default for that one and still supplies the others.
    t.lookback_monthly =
        table_number(data, "deposits", "lookback_monthly_threshold", t.lookback_monthly);
    t.next_day = table_number(data, "deposits", "next_day_threshold", t.next_day);
    t.pay_with_return =
        table_number(data, "deposits", "quarterly_pay_with_return_threshold", t.pay_with_return);
    t.futa_deposit = table_number(data, "deposits", "futa_deposit_threshold", t.futa_deposit);
    return t;
}

// The year's table data, or nothing when the year has no table; a database failure passes on.
std::optional<nlohmann::json> year_table(db::Connection& conn, int year) {
    try {
        return reports::tt_for_year(conn, year).data;
    } catch (const db::DatabaseError&) {
        // Passed on before the wider catch below, which would otherwise take a failed read for a
        // year without a table and let default amounts stand in for the real ones.
        throw;
    } catch (const std::exception&) {
        return std::nullopt; // no table for the year
    }
}

} // namespace

Thresholds thresholds(db::Connection& conn, int year) {
    const auto data = year_table(conn, year);
    return data ? thresholds_of(*data) : Thresholds{};
}

dates::Date month_end(int y, int m) {
    return dates::month_bounds(y, m).second;
}

// December rolls into the next year: (2024, 12) gives (2025, 1). Any month outside 1 to 12 throws.
std::pair<int, int> next_month(int y, int m) {
    if (m < 1 || m > 12)
        throw std::invalid_argument("A month is 1 to 12, not " + std::to_string(m) + ".");
    return m == 12 ? std::pair{y + 1, 1} : std::pair{y, m + 1};
}

// The span of paydays whose tax is added up together: the calendar month for a monthly depositor,
// else Wednesday to Friday or Saturday to Tuesday. work_triggers compares these spans to see when
// its count starts again.
Period deposit_period(dates::Date d, bool semiweekly) {
    const std::chrono::year_month_day ymd{d};
    if (!semiweekly) {
        const auto [first, last] = dates::month_bounds(int(ymd.year()), int(unsigned(ymd.month())));
        return {first, last};
    }
    const int wd = dates::weekday(d); // 0 Monday .. 6 Sunday
    Period p;
    if (wd >= 2 && wd <= 4) {
        p.first = d - std::chrono::days{wd - 2}; // that week's Wednesday
        p.last = p.first + std::chrono::days{2};
    } else {
        // Counts back to Saturday (5): for a Tuesday (1 - 5 + 7) % 7 = 3 days, for a Saturday 0.
        p.first = d - std::chrono::days{(wd - 5 + 7) % 7}; // the Saturday on or before
        p.last = p.first + std::chrono::days{3};
    }
    // A semiweekly span that crosses a quarter's end is cut there, so one span never mixes two
    // quarters. Saturday 2024-09-28 to Tuesday 2024-10-01 becomes 09-28 to 09-30 for a Monday
    // payday and 10-01 alone for the Tuesday one.
    const int quarter = (int(unsigned(ymd.month())) - 1) / 3 + 1;
    const auto [qs, qe] = dates::quarter_bounds(int(ymd.year()), quarter);
    p.first = std::max(p.first, qs);
    p.last = std::min(p.last, qe);
    return p;
}

// A text key that is equal for paydays of the same semiweekly period. The end date isn't cut at
// the quarter, so the quarter number after '#' keeps the two halves apart: 2024-09-30 gives
// "2024-10-01#3" and 2024-10-01 gives "2024-10-01#4".
std::string semiweekly_period(const std::string& payday) {
    const dates::Date d = dates::parse_date(payday);
    const int wd = dates::weekday(d); // 0 Monday .. 6 Sunday
    // Wednesday..Friday end on that Friday; Saturday..Tuesday on the next Tuesday.
    const int ahead = (wd >= 2 && wd <= 4) ? 4 - wd : (1 - wd + 7) % 7;
    return dates::iso(d + std::chrono::days{ahead}) + "#" +
           std::to_string(dates::quarter_of(payday));
}

namespace {

// The setting as it stood on the first day of the year: a year starts on the schedule it held.
std::string setting_on_new_year(db::Connection& conn, const db::Row& company, int year) {
    // The year is padded to four digits because dates are compared as text. With the same day as
    // start and end, only what was held on January 1 is asked for; a change later in the year
    // doesn't alter how the year starts.
    const std::string day = fmt::format("{:04d}-01-01", year);
    const auto held = db::setting_held(conn, company, "depositor_schedule", day, day);
    return held.empty() ? std::string() : held.front();
}

} // namespace

// One employer's deposit status worked out year by year. The status of a year needs the
// next-day deposits of the year before, which start on that year's own status: the chain is
// walked back to the first year the setting, the lookback or the first payroll settles, then
// forward once, each year's figures worked once and kept for the life of the object.
Schedule::Schedule(db::Connection& conn, const db::Row& company, std::optional<dates::Date> today)
    : conn_(conn), company_(company), today_(today), ids_(gids(conn, company)) {}

// Looked up once a year of the object's life, an empty answer included, since the walk in
// semiweekly and the lookback ask for the same years again.
const std::string& Schedule::setting_of(int year) {
    auto it = settings_.find(year);
    if (it == settings_.end())
        it = settings_.emplace(year, setting_on_new_year(conn_, company_, year)).first;
    return it->second;
}

// Fixed at first use when the constructor was given no date, so answers from one object agree even
// when it is used across midnight.
dates::Date Schedule::day() {
    if (!today_)
        today_ = timeclock::company_today(company_);
    return *today_;
}

// Reads the employer's whole history, so it is put off until needed. Once it is held, paid, firsts
// and earlier work from it instead of asking the database.
const Ledger& Schedule::ledger() {
    if (!ledger_)
        ledger_ = taxpay::ledger(conn_, ids_);
    return *ledger_;
}

namespace {

// The year a date text starts with, when every text from `first` on is of that year or later
// (so it is not before its January 1).
std::optional<int> year_from(const std::string& first) {
    // Text shorter than a full date can sort before January 1: "2024-03-01" gives 2024, but plain
    // "2024" sorts before "2024-01-01" and gives nothing, which sends paid to the whole ledger.
    if (first.size() < 4 ||
        !std::all_of(first.begin(), first.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int y = std::stoi(first.substr(0, 4));
    if (first < fmt::format("{:04d}-01-01", y))
        return std::nullopt;
    return y;
}

// The year a date text starts with, when every text up to `last` is of that year or earlier
// (before the next year's January 1).
std::optional<int> year_to(const std::string& last) {
    if (last.size() < 4 ||
        !std::all_of(last.begin(), last.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int y = std::stoi(last.substr(0, 4));
    // The year after 9999 has five digits and would no longer sort as text, so that year is
    // refused as well.
    if (y >= 9999 || !(last < fmt::format("{:04d}-01-01", y + 1)))
        return std::nullopt;
    return y;
}

} // namespace

// Adds whole years to the span held in memory. The caller must ask only for years that touch the
// span and don't overlap it, or payrolls would be missing or counted twice.
void Schedule::read_years(int first, int last) {
    Ledger part = taxpay::ledger(conn_, ids_, fmt::format("{:04d}-01-01", first),
                                 fmt::format("{:04d}-01-01", last + 1));
    if (!span_years_) {
        span_ = std::move(part.runs);
        span_years_ = {first, last};
        return;
    }
    // The years read lie wholly before or after the span, so the order holds.
    if (last < span_years_->first) {
        // Earlier years go in front: the old span is moved behind the new part and the joined list
        // replaces it. paid_between and paydays_941 rely on date order.
        part.runs.insert(part.runs.end(), std::make_move_iterator(span_.begin()),
                         std::make_move_iterator(span_.end()));
        span_ = std::move(part.runs);
        span_years_->first = first;
    } else {
        span_.insert(span_.end(), std::make_move_iterator(part.runs.begin()),
                     std::make_move_iterator(part.runs.end()));
        span_years_->second = last;
    }
}

// Gives the payrolls paid from `first` to `last` while reading only the years not yet held.
// Unreadable or reversed bounds, or a whole ledger already in memory, lead to the ledger instead.
// A later call may grow the span and move its payrolls, so the iterators must be used up before
// paid is called again.
std::pair<std::vector<Payroll>::const_iterator, std::vector<Payroll>::const_iterator>
Schedule::paid(const std::string& first, const std::string& last) {
    const auto from = year_from(first), to = year_to(last);
    if (ledger_ || !from || !to || *from > *to)
        return paid_between(ledger(), first, last);
    if (!span_years_) {
        read_years(*from, *to);
    } else {
        // The years in between are read too, which keeps the span without gaps: with 2022 to 2023
        // held, a request for 2020 reads 2020 and 2021.
        if (*from < span_years_->first)
            read_years(*from, span_years_->first - 1);
        if (*to > span_years_->second)
            read_years(span_years_->second + 1, *to);
    }
    return paid_between(span_, first, last);
}

// Finds the earliest pay date of any final payroll, which paid_before uses, and each company's
// first payroll that wasn't imported, which book uses.
const Schedule::Firsts& Schedule::firsts() {
    if (firsts_)
        return *firsts_;
    Firsts f;
    if (ledger_) {
        for (const Payroll& p : ledger_->runs) {
            if (!f.any)
                f.any = p.pay_date;
            // The runs are in date order and emplace leaves an existing entry alone, so the first
            // one seen for a company stays.
            if (!p.imported)
                f.own.emplace(p.company_id, p.pay_date);
        }
        return *(firsts_ = std::move(f));
    }
    // Each company's first payrolls found through the index of its payrolls by pay date, never
    // its whole history read.
    const reports::InScope scope = in(ids_);
    for (const auto& row : conn_.query(
             "SELECT c.id AS company_id, (SELECT r.pay_date FROM payroll_runs r WHERE "
             "r.company_id=c.id AND r.status='final' AND r.pay_date IS NOT NULL ORDER BY "
             "r.pay_date LIMIT 1) AS first, (SELECT r.pay_date FROM payroll_runs r WHERE "
             "r.company_id=c.id AND r.status='final' AND r.pay_date IS NOT NULL AND "
             "COALESCE(NULLIF(r.run_type,''),'regular')<>'imported' ORDER BY r.pay_date LIMIT 1) "
             "AS own FROM companies c WHERE c.id " +
                 scope.sql,
             scope.params)) {
        // A company without a final payroll gives NULL and is passed over. The rows come in no set
        // order, so the earliest date is found by comparing.
        if (!row.is_null("first")) {
            const std::string first = db::column_text(row, "first");
            if (!f.any || first < *f.any)
                f.any = first;
        }
        if (!row.is_null("own"))
            f.own.emplace(row.integer("company_id"), db::column_text(row, "own"));
    }
    return *(firsts_ = std::move(f));
}

// Unlike firsts, this skips empty pay dates, takes all the companies together and notes whether
// anything was imported. Both routes, ledger and query, must give the same answer.
const Schedule::Earlier& Schedule::earlier() {
    if (earlier_)
        return *earlier_;
    Earlier e;
    if (ledger_) {
        for (const Payroll& p : ledger_->runs) {
            e.imported = e.imported || p.imported;
            if (!p.imported && !p.pay_date.empty() && !e.own_dated)
                e.own_dated = p.pay_date;
        }
        return *(earlier_ = std::move(e));
    }
    const reports::InScope scope = in(ids_);
    // MIN passes over the NULL that CASE gives for imported or undated runs. A missing or empty
    // run type counts as 'regular', and COALESCE gives 0 when there are no payrolls at all.
    const auto row = conn_.query_one(
        "SELECT MIN(CASE WHEN t<>'imported' AND pay_date<>'' THEN pay_date END) AS own_dated, "
        "COALESCE(MAX(t='imported'),0) AS imported FROM (SELECT pay_date, "
        "COALESCE(NULLIF(run_type,''),'regular') AS t FROM payroll_runs WHERE company_id " +
            scope.sql + " AND status='final' AND pay_date IS NOT NULL)",
        scope.params);
    if (row) {
        if (!row->is_null("own_dated"))
            e.own_dated = db::column_text(*row, "own_dated");
        e.imported = row->integer("imported") != 0;
    }
    return *(earlier_ = std::move(e));
}

bool Schedule::any_imported() {
    return earlier().imported;
}

std::optional<dates::Date> Schedule::first_own_day() {
    const auto& dated = earlier().own_dated;
    if (!dated)
        return std::nullopt;
    // Only the first ten characters are parsed, so a time after the date does no harm.
    if (auto d = dates::read_date(dated->substr(0, 10)))
        return d;
    // A first pay date that isn't a date: the first that is, in the whole ledger.
    for (const Payroll& p : ledger().runs)
        if (!p.imported && !p.pay_date.empty())
            if (auto d = dates::read_date(p.pay_date.substr(0, 10)))
                return d;
    return std::nullopt;
}

bool Schedule::semiweekly(int year, std::optional<double> threshold) {
    // Asked before any stored status and in each call, because the walk below can store false in
    // status_ for an earlier year whose setting is semiweekly. Reading status_ without this test
    // would give the wrong schedule.
    if (setting_of(year) == "semiweekly")
        return true;
    std::vector<int> open; // years only the year before can settle, latest first
    bool s = false;
    for (int y = year;; --y) {
        // A threshold of the year before changes only the answer for `year` itself.
        if (const auto it = status_.find(y); it != status_.end() && !(y == year && threshold)) {
            s = it->second;
            break;
        }
        // The lookback and the lack of earlier payrolls don't depend on the threshold, so these
        // answers are stored even when one was given.
        if (lookback_semiweekly(y)) {
            s = status_[y] = true;
            break;
        }
        if (!paid_before(y)) {
            s = status_[y] = false;
            break;
        }
        // Past the setting and the lookback, only a next-day deposit of the year before makes
        // the year semiweekly. A year whose paydays never add up to the amount has none on any
        // schedule, so neither its own status nor any year before it can change the answer.
        const bool top_asked = y == year && threshold;
        if (!may_trigger(y - 1, top_asked ? *threshold : thresholds(y - 1).next_day)) {
            s = false;
            if (!top_asked)
                status_[y] = false;
            break;
        }
        // Say 2025 is asked and neither test settles it: it goes on the list and the walk turns to
        // 2024. If 2024 is settled by its lookback, the walk stops there and only 2025 is left to
        // work forward.
        open.push_back(y);
    }
    // Forward again: s is the status of the year before the earliest open one.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const bool top = *it == year;
        s = !triggers(*it - 1, top ? threshold : std::nullopt).empty();
        // An answer worked with a caller's threshold holds for this call only and must not be
        // stored as the year's status.
        if (!(top && threshold))
            status_[*it] = s;
    }
    return s;
}

// Replaces the ledger's figures for one year with the caller's. It clears no stored answers, so it
// must come before anything that depends on that year is asked.
void Schedule::preload(int year, std::vector<std::pair<std::string, double>> days) {
    days_[year] = std::move(days);
}

std::vector<Trigger> Schedule::triggers(int year, std::optional<double> threshold) {
    const double limit = threshold ? *threshold : thresholds(year).next_day;
    // The amount is part of the key, so a what-if threshold and the table's own amount keep
    // separate lists, while an equal amount shares one.
    const auto key = std::pair{year, limit};
    if (const auto it = triggers_.find(key); it != triggers_.end())
        return it->second;
    std::vector<Trigger> out = work_triggers(year, limit);
    triggers_.emplace(key, out);
    return out;
}

Thresholds Schedule::thresholds(int year) {
    if (const auto it = thresholds_.find(year); it != thresholds_.end())
        return it->second;
    // The amounts of the table the year's pay was figured with, not of a version saved since.
    const auto own = reports::lines_table(conn_, ids_, year);
    // Points into `own` when the year's pay has a table of its own, so `own` must live until the
    // amounts are read. Next comes the table in force on December 31, and last the defaults.
    const nlohmann::ordered_json* data = own ? &*own : table(year);
    const Thresholds t = data ? thresholds_of(*data) : Thresholds{};
    thresholds_.emplace(year, t);
    return t;
}

const nlohmann::ordered_json* Schedule::table(int year) {
    auto it = tables_.find(year);
    if (it == tables_.end()) {
        std::shared_ptr<const taxtables::ParsedTable> parsed;
        try {
            parsed = taxtables::shared_table_for_date(conn_, fmt::format("{}-12-31", year)).parsed;
        } catch (const db::DatabaseError&) {
            throw;
        } catch (const std::exception&) {
            // no table for the year
        }
        // A year without a table is stored as an empty pointer, so it is looked up only once. The
        // shared pointer keeps the table alive for as long as callers may hold the address
        // returned below.
        it = tables_.emplace(year, std::move(parsed)).first;
    }
    return it->second ? &it->second->data : nullptr;
}

// Whether any finished payroll of the employer is paid before January 1 of `year`.
bool Schedule::paid_before(int year) {
    const auto& first = firsts().any;
    return first && !first->empty() && *first < fmt::format("{:04d}-01-01", year);
}

// Joins the runs of one pay date into one entry, which works only because they come in date order:
// runs of 400 and 250 on the same day give one payday of 650. The run with the id `skip` and runs
// without pay lines are left out.
std::vector<std::pair<std::string, double>>
Schedule::paydays_941(const std::string& first, const std::string& last, std::int64_t skip) {
    std::vector<std::pair<std::string, double>> out;
    const auto [lo, hi] = paid(first, last);
    for (auto it = lo; it != hi; ++it) {
        if (it->id == skip || it->tax->lines == 0)
            continue;
        if (out.empty() || out.back().first != it->pay_date)
            out.emplace_back(it->pay_date, 0.0);
        out.back().second += it->tax->liab;
    }
    return out;
}

// The paydays of the year with pay lines and their Form 941 tax, in date order.
std::vector<std::pair<std::string, double>> Schedule::days_of(int year) {
    return paydays_941(fmt::format("{:04d}-01-01", year), fmt::format("{:04d}-12-31", year));
}

std::vector<std::pair<std::string, double>> Schedule::year_days(int year) {
    const auto pre = days_.find(year);
    return pre != days_.end() ? pre->second : days_of(year);
}

// A cheap test that saves walking further back. Paydays of 60,000 and 30,000 against 100,000 give
// at most 90,000.02, so no deposit period can reach the limit. Negative paydays count as 0 because
// a period might not contain them. True means only that the full work is needed.
bool Schedule::may_trigger(int year, double limit) {
    // The most any deposit period can build up: every payday's tax that adds, and a cent a
    // payday for the rounding of the running sum to the cent.
    double most = 0;
    for (const auto& [d, amt] : year_days(year))
        most += std::max(amt, 0.0) + 0.01;
    return !(most < limit - 0.005);
}

// Walks the paydays once, adding up tax within each deposit period. With a limit of 100,000, a
// monthly depositor paying 60,000 on 2024-03-08 and 45,000 on 2024-03-22 has 105,000 built up in
// March, which is a trigger on 03-22 counted since 03-08. A semiweekly depositor has two separate
// periods there and no trigger.
std::vector<Trigger> Schedule::work_triggers(int year, double limit) {
    const std::vector<std::pair<std::string, double>> days = year_days(year);
    std::vector<Trigger> out;
    // The year starts on the schedule the year itself has (setting, lookback or the year
    // before).
    bool semiweekly = days.empty() ? false : this->semiweekly(year);
    std::optional<Period> period;
    std::string since;
    double built = 0;
    for (const auto& [d, amt] : days) {
        const dates::Date day = dates::parse_date(d);
        const Period p = deposit_period(day, semiweekly);
        // The period is still empty at the first payday and so compares as different, which starts
        // the first count.
        if (p != period) {
            period = p;
            built = 0;
            since.clear();
        }
        // Also set again after a trigger, so a second trigger in the same period names the first
        // payday of its own count.
        if (since.empty())
            since = d;
        built = rounding::r2(built + amt);
        // Half a cent of slack lets a sum exactly at the limit count even when the double falls a
        // hair short.
        if (built >= limit - 0.005) {
            out.push_back({d, built, since});
            // A deposit is made the next business day, so the count starts again; a monthly
            // depositor is semiweekly from here on.
            semiweekly = true;
            period = deposit_period(day, true);
            built = 0;
            since.clear();
        }
    }
    return out;
}

const db::Rows& Schedule::group() {
    if (!group_)
        group_ = employer::group_rows(conn_, company_);
    return *group_;
}

// Only companies in ids_ have an entry in firsts, so for these the known date is handed on; for
// the others the shorter call is used.
const prior::QuarterBook& Schedule::book(std::int64_t company_id) {
    if (const auto it = books_.find(company_id); it != books_.end())
        return it->second;
    // The first payroll finished in this program.
    std::optional<std::string> first;
    if (const auto it = firsts().own.find(company_id); it != firsts().own.end())
        first = it->second;
    const bool ours = std::find(ids_.begin(), ids_.end(), company_id) != ids_.end();
    return books_
        .emplace(company_id, ours ? prior::quarter_book(conn_, company_id, first)
                                  : prior::quarter_book(conn_, company_id))
        .first->second;
}

// For the employer's own companies the figures come from the payrolls held in memory; for another
// company they are asked of the database.
prior::Liability Schedule::quarter_liability(const db::Row& company, int year, int quarter) {
    const std::int64_t cid = company.integer("id");
    const auto [first, last] = dates::quarter_bounds(year, quarter);
    const bool ours = std::find(ids_.begin(), ids_.end(), cid) != ids_.end();
    if (!ours)
        return prior::quarter_liability(conn_, company, year, quarter, day());
    prior::QuarterPay pay;
    const auto [lo, hi] = paid(dates::iso(first), dates::iso(last));
    for (auto it = lo; it != hi; ++it) {
        if (it->company_id != cid)
            continue;
        // Imported payrolls count in both places: an imported 300 and an own 500 give finished 800
        // and old_liability 300.
        pay.finished += it->tax->liab;
        if (it->imported) {
            pay.old_checks += it->tax->lines;
            pay.old_liability += it->tax->liab;
        }
    }
    return prior::quarter_liability(company, year, quarter, pay, book(cid), day());
}

prior::Liability Schedule::lookback(const db::Row& company, int year) {
    // The lookback period's payrolls, the year's own and the year before's (whose lookback the
    // status of the year may ask next) read together.
    paid(fmt::format("{:04d}-01-01", year - 3), fmt::format("{:04d}-12-31", year));
    prior::Liability out{0.0, true};
    for (const auto& [y, q] : {prior::QuarterKey{year - 2, 3}, prior::QuarterKey{year - 2, 4},
                               prior::QuarterKey{year - 1, 1}, prior::QuarterKey{year - 1, 2}}) {
        const prior::Liability one = quarter_liability(company, y, q);
        out.amount += one.amount;
        // One quarter that isn't known makes the whole total unknown, though the amounts that are
        // known are still added.
        out.known = out.known && one.known;
    }
    out.amount = rounding::r2(out.amount);
    return out;
}

// Adds up every company of the group, where quarter_liability takes one. The total is known only
// if it is for each of them.
prior::Liability Schedule::employer_quarter_liability(int year, int quarter) {
    const db::Rows& companies = group();
    if (companies.size() < 2)
        return quarter_liability(company_, year, quarter);
    prior::Liability out{0.0, true};
    for (const auto& c : companies) {
        const prior::Liability one = quarter_liability(c, year, quarter);
        out.amount += one.amount;
        out.known = out.known && one.known;
    }
    out.amount = rounding::r2(out.amount);
    return out;
}

// Adds the deposits typed in for the quarter over ids_; a company with no entry adds nothing. Any
// kind other than "940" is read as Form 941 deposits.
double Schedule::deposits_before(int year, int quarter, const std::string& kind) {
    double total = 0;
    for (const std::int64_t id : ids_) {
        const auto& typed = book(id).typed;
        if (const auto it = typed.find({year, quarter}); it != typed.end())
            total += kind == "940" ? it->second.deposits_940 : it->second.deposits_941;
    }
    return rounding::r2(total);
}

// Nothing comes back when the total is within the limit, when a quarter is unknown, when another
// setting decides, or when something throws. A failure isn't stored, so the next call tries again.
std::optional<Lookback> Schedule::lookback_semiweekly(int year) noexcept {
    try {
        if (const auto it = lookbacks_.find(year); it != lookbacks_.end())
            return it->second;
        std::optional<Lookback> out;
        const std::string setting = setting_of(year);
        if (setting.empty() || setting == "monthly") {
            double total = 0;
            bool known = true;
            for (const auto& c : group()) {
                const prior::Liability l = lookback(c, year);
                known = known && l.known;
                total = rounding::r2(total + l.amount);
            }
            const double limit = known ? thresholds(year).lookback_monthly : 0.0;
            // The total must be above the limit: with 50,000, a total of 50,000.00 leaves the year
            // monthly and 50,000.01 makes it semiweekly. For 2025 the dates run from 2023-07-01 to
            // 2024-06-30.
            if (known && total > limit)
                out = Lookback{year, total, limit, fmt::format("{:04d}-07-01", year - 2),
                               fmt::format("{:04d}-06-30", year - 1)};
        }
        lookbacks_.emplace(year, out);
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

// Tells an unknown lookback from one within the limit, which lookback_semiweekly answers alike. A
// failure also counts as not known.
bool Schedule::lookback_known(int year) noexcept {
    try {
        for (const auto& c : group())
            if (!lookback(c, year).known)
                return false;
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<Trigger> next_day_triggers(db::Connection& conn, const db::Row& company, int year,
                                       std::optional<double> threshold) {
    return Schedule(conn, company).triggers(year, threshold);
}

// Checks each year the range touches and keeps only triggers inside it: 2023-11-01 to 2024-02-15
// looks at 2023 and 2024. One Schedule serves all the years, so work for one is reused for the
// next.
bool had_next_day_trigger(db::Connection& conn, const db::Row& company, std::string_view first,
                          std::string_view last, std::optional<double> threshold) {
    const std::string from = dates::iso(dates::parse_date(first));
    const std::string to = dates::iso(dates::parse_date(last));
    Schedule schedule(conn, company);
    for (int y = std::stoi(from.substr(0, 4)); y <= std::stoi(to.substr(0, 4)); ++y)
        for (const Trigger& t : schedule.triggers(y, threshold))
            if (from <= t.payday && t.payday <= to)
                return true;
    return false;
}

bool had_next_day_trigger(db::Connection& conn, std::int64_t company_id, std::string_view first,
                          std::string_view last, std::optional<double> threshold) {
    const auto company = db::get_company(conn, company_id);
    if (!company)
        throw std::out_of_range("No company has the id " + std::to_string(company_id) + ".");
    return had_next_day_trigger(conn, *company, first, last, threshold);
}

std::optional<Lookback> lookback_semiweekly(db::Connection& conn, const db::Row& company,
                                            int year) noexcept {
    // Building the Schedule reads the database and can throw before its own noexcept method
    // starts; without this try the exception would end the program.
    try {
        return Schedule(conn, company).lookback_semiweekly(year);
    } catch (...) {
        return std::nullopt;
    }
}

// True if semiweekly was held at any time in the quarter, even if it was changed before the end;
// setting_in gives the value held last.
bool setting_semiweekly_in(db::Connection& conn, const db::Row& company, int year, int q) {
    const auto [first, last] = dates::quarter_bounds(year, q);
    for (const auto& v :
         db::setting_held(conn, company, "depositor_schedule", dates::iso(first), dates::iso(last)))
        if (v == "semiweekly")
            return true;
    return false;
}

std::string setting_in(db::Connection& conn, const db::Row& company, int year, int q) {
    const auto [first, last] = dates::quarter_bounds(year, q);
    const auto held =
        db::setting_held(conn, company, "depositor_schedule", dates::iso(first), dates::iso(last));
    return held.empty() ? std::string() : held.back();
}

// The frequency is read on the first day of each quarter, so a change within a quarter takes
// effect from the next one. Anything but "annual" or "quarterly", an unset value included, gives
// monthly periods.
std::vector<MiPeriod> mi_periods(db::Connection& conn, const db::Row& company, int year) {
    std::vector<MiPeriod> out;
    for (int q = 1; q <= 4; ++q) {
        const auto [qs, qe] = dates::quarter_bounds(year, q);
        const auto held =
            db::setting_held(conn, company, "mi_filing_frequency", dates::iso(qs), dates::iso(qs));
        const std::string f = held.empty() ? std::string() : held.front();
        if (f == "annual") {
            // Runs from this quarter's start to December 31 and ends the list. Monthly in the
            // first quarter of 2024 and annual from the second gives 2024-01, 2024-02, 2024-03,
            // then "2024" starting April 1.
            out.push_back(
                {"annual", 0, fmt::format("{}", year), qs, dates::quarter_bounds(year, 4).second});
            break;
        }
        if (f == "quarterly") {
            out.push_back({"quarterly", q, fmt::format("{}-Q{}", year, q), qs, qe});
            continue;
        }
        // Quarter 2 gives months 4 to 6.
        for (int m = 3 * q - 2; m <= 3 * q; ++m) {
            const auto [ms, me] = dates::month_bounds(year, m);
            out.push_back({"monthly", m, fmt::format("{}-{:02d}", year, m), ms, me});
        }
    }
    return out;
}

bool is_semiweekly_for_year(db::Connection& conn, const db::Row& company, int year,
                            std::optional<double> threshold) {
    return Schedule(conn, company).semiweekly(year, threshold);
}

bool lookback_known(db::Connection& conn, const db::Row& company, int year) noexcept {
    try {
        return Schedule(conn, company).lookback_known(year);
    } catch (...) {
        return false;
    }
}

} // namespace tw::taxpay
