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

// Each sum to the cent.
Sums rounded(Sums s) {
    s.ss = rounding::r2(s.ss);
    s.medicare = rounding::r2(s.medicare);
    s.fitw = rounding::r2(s.fitw);
    s.mi = rounding::r2(s.mi);
    s.uia = rounding::r2(s.uia);
    s.futa = rounding::r2(s.futa);
    return s;
}

} // namespace

double Sums::q941() const {
    return rounding::r2(ss + medicare + fitw);
}

Sums sums(db::Connection& conn, const std::vector<std::int64_t>& company_ids, dates::Date start,
          dates::Date end) {
    const reports::InScope scope = in(company_ids);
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

std::pair<int, int> next_month(int y, int m) {
    if (m < 1 || m > 12)
        throw std::invalid_argument("A month is 1 to 12, not " + std::to_string(m) + ".");
    return m == 12 ? std::pair{y + 1, 1} : std::pair{y, m + 1};
}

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
        p.first = d - std::chrono::days{(wd - 5 + 7) % 7}; // the Saturday on or before
        p.last = p.first + std::chrono::days{3};
    }
    const int quarter = (int(unsigned(ymd.month())) - 1) / 3 + 1;
    const auto [qs, qe] = dates::quarter_bounds(int(ymd.year()), quarter);
    p.first = std::max(p.first, qs);
    p.last = std::min(p.last, qe);
    return p;
}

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
    const std::string day = fmt::format("{:04d}-01-01", year);
    const auto held = db::setting_held(conn, company, "depositor_schedule", day, day);
    return held.empty() ? std::string() : held.front();
}

bool says_semiweekly(db::Connection& conn, const db::Row& company, int year) {
    return setting_on_new_year(conn, company, year) == "semiweekly";
}

} // namespace

// One employer's deposit status worked out year by year. The status of a year needs the
// next-day deposits of the year before, which start on that year's own status: the chain is
// walked back to the first year the setting, the lookback or the first payroll settles, then
// forward once, each year's figures worked once and kept for the life of the object.
Schedule::Schedule(db::Connection& conn, const db::Row& company, std::optional<dates::Date> today)
    : conn_(conn), company_(company), today_(today), ids_(gids(conn, company)) {}

dates::Date Schedule::day() {
    if (!today_)
        today_ = timeclock::company_today(company_);
    return *today_;
}

const Ledger& Schedule::ledger() {
    if (!ledger_)
        ledger_ = taxpay::ledger(conn_, ids_);
    return *ledger_;
}

bool Schedule::semiweekly(int year, std::optional<double> threshold) {
    if (says_semiweekly(conn_, company_, year))
        return true;
    std::vector<int> open; // years only the year before can settle, latest first
    bool s = false;
    for (int y = year;; --y) {
        // A threshold of the year before changes only the answer for `year` itself.
        if (const auto it = status_.find(y); it != status_.end() && !(y == year && threshold)) {
            s = it->second;
            break;
        }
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
        open.push_back(y);
    }
    // Forward again: s is the status of the year before the earliest open one.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const bool top = *it == year;
        s = !triggers(*it - 1, top ? threshold : std::nullopt).empty();
        if (!(top && threshold))
            status_[*it] = s;
    }
    return s;
}

void Schedule::preload(int year, std::vector<std::pair<std::string, double>> days) {
    days_[year] = std::move(days);
}

std::vector<Trigger> Schedule::triggers(int year, std::optional<double> threshold) {
    const double limit = threshold ? *threshold : thresholds(year).next_day;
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
    const nlohmann::ordered_json* data = table(year);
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
        it = tables_.emplace(year, std::move(parsed)).first;
    }
    return it->second ? &it->second->data : nullptr;
}

// Whether any finished payroll of the employer is paid before January 1 of `year`.
bool Schedule::paid_before(int year) {
    const auto& runs = ledger().runs;
    return !runs.empty() && !runs.front().pay_date.empty() &&
           runs.front().pay_date < fmt::format("{:04d}-01-01", year);
}

std::vector<std::pair<std::string, double>>
Schedule::paydays_941(const std::string& first, const std::string& last, std::int64_t skip) {
    std::vector<std::pair<std::string, double>> out;
    const auto [lo, hi] = paid_between(ledger(), first, last);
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

bool Schedule::may_trigger(int year, double limit) {
    // The most any deposit period can build up: every payday's tax that adds, and a cent a
    // payday for the rounding of the running sum to the cent.
    double most = 0;
    for (const auto& [d, amt] : year_days(year))
        most += std::max(amt, 0.0) + 0.01;
    return !(most < limit - 0.005);
}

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
        if (p != period) {
            period = p;
            built = 0;
            since.clear();
        }
        if (since.empty())
            since = d;
        built = rounding::r2(built + amt);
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

const prior::QuarterBook& Schedule::book(std::int64_t company_id) {
    if (const auto it = books_.find(company_id); it != books_.end())
        return it->second;
    // The first payroll finished in this program, from the ledger.
    std::optional<std::string> first;
    for (const Payroll& p : ledger().runs)
        if (p.company_id == company_id && !p.imported) {
            first = p.pay_date;
            break;
        }
    const bool ours = std::find(ids_.begin(), ids_.end(), company_id) != ids_.end();
    return books_
        .emplace(company_id, ours ? prior::quarter_book(conn_, company_id, first)
                                  : prior::quarter_book(conn_, company_id))
        .first->second;
}

prior::Liability Schedule::quarter_liability(const db::Row& company, int year, int quarter) {
    const std::int64_t cid = company.integer("id");
    const auto [first, last] = dates::quarter_bounds(year, quarter);
    const bool ours = std::find(ids_.begin(), ids_.end(), cid) != ids_.end();
    if (!ours)
        return prior::quarter_liability(conn_, company, year, quarter, day());
    prior::QuarterPay pay;
    const auto [lo, hi] = paid_between(ledger(), dates::iso(first), dates::iso(last));
    for (auto it = lo; it != hi; ++it) {
        if (it->company_id != cid)
            continue;
        pay.finished += it->tax->liab;
        if (it->imported) {
            pay.old_checks += it->tax->lines;
            pay.old_liability += it->tax->liab;
        }
    }
    return prior::quarter_liability(company, year, quarter, pay, book(cid), day());
}

prior::Liability Schedule::lookback(const db::Row& company, int year) {
    prior::Liability out{0.0, true};
    for (const auto& [y, q] : {prior::QuarterKey{year - 2, 3}, prior::QuarterKey{year - 2, 4},
                               prior::QuarterKey{year - 1, 1}, prior::QuarterKey{year - 1, 2}}) {
        const prior::Liability one = quarter_liability(company, y, q);
        out.amount += one.amount;
        out.known = out.known && one.known;
    }
    out.amount = rounding::r2(out.amount);
    return out;
}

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

double Schedule::deposits_before(int year, int quarter, const std::string& kind) {
    double total = 0;
    for (const std::int64_t id : ids_) {
        const auto& typed = book(id).typed;
        if (const auto it = typed.find({year, quarter}); it != typed.end())
            total += kind == "940" ? it->second.deposits_940 : it->second.deposits_941;
    }
    return rounding::r2(total);
}

std::optional<Lookback> Schedule::lookback_semiweekly(int year) noexcept {
    try {
        if (const auto it = lookbacks_.find(year); it != lookbacks_.end())
            return it->second;
        std::optional<Lookback> out;
        const std::string setting = setting_on_new_year(conn_, company_, year);
        if (setting.empty() || setting == "monthly") {
            double total = 0;
            bool known = true;
            for (const auto& c : group()) {
                const prior::Liability l = lookback(c, year);
                known = known && l.known;
                total = rounding::r2(total + l.amount);
            }
            const double limit = known ? thresholds(year).lookback_monthly : 0.0;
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
    try {
        return Schedule(conn, company).lookback_semiweekly(year);
    } catch (...) {
        return std::nullopt;
    }
}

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

// ---- Agency details, the tax agencies' business days and the year's obligations ----

#include <algorithm>
#include <array>
#include <charconv>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace tw::taxpay {

namespace {

using dates::Date;
using std::chrono::days;

Date on(int y, unsigned m, unsigned d) {
    return Date(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d});
}

const char* const MONTHS[] = {"January",   "February", "March",    "April",
                              "May",       "June",     "July",     "August",
                              "September", "October",  "November", "December"};

// A due day of the month from the agency details: a whole number from 1 to 28 (the details page
// takes no other), else the default; a later day would not exist in February.
int due_day(const std::map<std::string, std::string>& f, const std::string& key, int fallback) {
    const auto it = f.find(key);
    if (it == f.end())
        return fallback;
    const std::string v = text::strip(it->second);
    if (v.empty() || v.find('_') != std::string::npos)
        return fallback;
    const auto n = numbers::read_int(v);
    return n && *n >= 1 && *n <= 28 ? int(*n) : fallback;
}

} // namespace

int month_due_day(const std::map<std::string, std::string>& f, const std::string& key,
                  int fallback) {
    const auto it = f.find(key);
    if (it == f.end())
        return fallback;
    const std::string v = text::strip(it->second);
    if (v.empty() || v.find('_') != std::string::npos)
        return fallback;
    const auto n = numbers::read_int(v);
    return n && *n >= 1 && *n <= 31 ? int(*n) : fallback;
}

namespace {

// What a record may give besides its period, due date and amount; each empty or false one
// takes the kind's or the company's default.
struct Also {
    std::optional<Date> txp_end;
    bool with_return = false;
    std::string agency, kind_label, method, agency_name;
};

Also txp_at(Date txp_end, bool with_return = false) {
    Also a;
    a.txp_end = txp_end;
    a.with_return = with_return;
    return a;
}

const Kind& kind_of(const std::string& key) {
    for (const Kind& k : KINDS)
        if (k.key == key)
            return k;
    throw std::invalid_argument("unknown tax payment kind " + key);
}

// One computation of the year's obligations: the employer, its calendar and the growing list.
struct Year {
    Schedule& schedule;
    db::Connection& conn;
    const db::Row& company;
    int year;
    Date today;
    std::string extra; // the extra holidays text
    const std::vector<std::int64_t>& ids;
    reports::InScope scope;
    std::vector<Trigger> triggers;
    std::string nd_note;
    std::vector<Obligation> out;

    Year(Schedule& sc, int y, Date t, std::string ex)
        : schedule(sc), conn(sc.conn()), company(sc.company()), year(y), today(t),
          extra(std::move(ex)), ids(sc.ids()), scope(in(ids)) {
        read_days();
    }

    // The unrounded sums of each pay date of the year with a finished payroll, added up once
    // from the payrolls' own sums: every period of the year adds up its days from here.
    // `days_941` holds the paydays with pay lines and their Form 941 tax for the next-day rule.
    struct Day {
        Sums sums;
        double suta_wages = 0;
    };
    std::map<std::string, Day> days_of;
    std::vector<std::pair<std::string, double>> days_941;

    void read_days() {
        const auto [lo, hi] = paid_between(schedule.ledger(), fmt::format("{}-01-01", year),
                                           fmt::format("{}-12-31", year));
        for (auto it = lo; it != hi; ++it) {
            const RunTax& t = *it->tax;
            Day& d = days_of[it->pay_date];
            d.sums.ss += t.ss;
            d.sums.medicare += t.medicare;
            d.sums.fitw += t.fitw;
            d.sums.mi += t.mi;
            d.sums.uia += t.uia;
            d.sums.futa += t.futa;
            d.suta_wages += t.suta_wages;
            if (!t.has_liab)
                continue;
            if (days_941.empty() || days_941.back().first != it->pay_date)
                days_941.emplace_back(it->pay_date, 0.0);
            days_941.back().second += t.liab;
        }
        repaid_days();
    }

    // Wages repaid outside payroll in the year they were paid lower the social security and
    // Medicare owed (both shares, with Additional Medicare) and the unemployment tax on them, as
    // the returns of the month and quarter repaid in count them: the deposit of a payday of that
    // month (the next one, else the one before) takes them off, so no deposit is made of a day that
    // paid nothing.
    void repaid_days() {
        const auto repaid = corrections::same_year_cash(conn, ids, fmt::format("{}-01-01", year),
                                                        fmt::format("{}-12-31", year));
        if (repaid.empty())
            return;
        const double suta_rate =
            db::suta_rate_for(conn, company, db::Value{static_cast<std::int64_t>(year)});
        for (const auto& w : repaid) {
            const std::string month = w.paid_date.substr(0, 7);
            std::string day = w.paid_date;
            auto next = days_of.lower_bound(w.paid_date);
            if (next != days_of.end() && next->first.substr(0, 7) == month) {
                day = next->first;
            } else if (next != days_of.begin() && std::prev(next)->first.substr(0, 7) == month) {
                day = std::prev(next)->first;
            }
            const double fica = w.liability_941();
            Day& d = days_of[day];
            d.sums.ss -= rounding::r2(w.get("ss") + w.get("er_ss"));
            d.sums.medicare -=
                rounding::r2(w.get("medicare") + w.get("er_medicare") + w.get("addl_medicare"));
            d.sums.uia -= rounding::r2_times(w.get("suta_wages"), suta_rate);
            d.suta_wages -= w.get("suta_wages");
            for (auto& [payday, liab] : days_941)
                if (payday == day)
                    liab -= fica;
        }
    }

    // The sums of the days from `start` through `end` (dates of the year), each to the cent.
    Sums sums(const std::string& start, const std::string& end) const {
        Sums s;
        for (auto it = days_of.lower_bound(start); it != days_of.end() && it->first <= end; ++it) {
            const Sums& d = it->second.sums;
            s.ss += d.ss;
            s.medicare += d.medicare;
            s.fitw += d.fitw;
            s.mi += d.mi;
            s.uia += d.uia;
            s.futa += d.futa;
        }
        return rounded(s);
    }

    db::Params between(const std::string& start, const std::string& end) const {
        db::Params p = scope.params;
        p.emplace_back(start);
        p.emplace_back(end);
        return p;
    }

    // The pay dates of finished payrolls from `start` through `end`, in order.
    std::vector<std::string> paydays(const std::string& start, const std::string& end) const {
        std::vector<std::string> out_days;
        for (auto it = days_of.lower_bound(start); it != days_of.end() && it->first <= end; ++it)
            out_days.push_back(it->first);
        return out_days;
    }

    void add(const std::string& kind, std::string key, std::string label, Date start, Date end,
             Date due, std::map<std::string, double> parts, double amount,
             std::vector<std::string> notes = {}, Also also = {}) {
        const Kind& k = kind_of(kind);
        Obligation o;
        o.kind = kind;
        o.agency = also.agency.empty() ? k.agency : std::move(also.agency);
        o.kind_label = also.kind_label.empty() ? k.label : std::move(also.kind_label);
        o.period_key = std::move(key);
        o.period_label = std::move(label);
        o.period_start = dates::iso(start);
        o.period_end = dates::iso(end);
        o.txp_end = also.txp_end ? dates::iso(*also.txp_end) : o.period_end;
        const Date moved = next_business_day(due, extra);
        o.due_date = dates::iso(moved);
        o.parts = std::move(parts);
        o.amount = rounding::r2(amount);
        o.notes = std::move(notes);
        o.pay_with_return = also.with_return;
        o.method = also.method.empty() ? method_for(company, o.agency) : std::move(also.method);
        if (!also.agency_name.empty()) {
            o.agency_name = std::move(also.agency_name);
        } else {
            const auto name = AGENCY_NAMES.find(o.agency);
            o.agency_name = name == AGENCY_NAMES.end() ? o.agency : name->second;
        }
        o.days_left = (moved - today).count();
        o.send_by = dates::iso(taxpay::send_by(moved, o.method, o.agency, company, extra));
        out.push_back(std::move(o));
    }

    static std::map<std::string, double> parts941(const Sums& s) {
        return {{"ss", s.ss}, {"medicare", s.medicare}, {"fitw", s.fitw}};
    }

    // One deposit per payday, due by the semiweekly rule or, for the paydays a next-day
    // deposit took in, the business day after that trigger.
    void semi_items(const std::vector<std::string>& list, Date txp_q) {
        std::vector<std::pair<Date, bool>> due;
        for (const auto& d : list)
            due.emplace_back(semiweekly_due(dates::parse_date(d), extra), false);
        for (const auto& t : triggers) {
            const Date nd = add_business_days(dates::parse_date(t.payday), 1, extra);
            for (std::size_t i = 0; i < list.size(); ++i)
                if (t.since <= list[i] && list[i] <= t.payday)
                    due[i] = {std::min(due[i].first, nd), true};
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Date d = dates::parse_date(list[i]);
            const Sums s = sums(list[i], list[i]);
            add("941", list[i], "Payday " + list[i], d, d, due[i].first, parts941(s), s.q941(),
                due[i].second ? std::vector<std::string>{nd_note} : std::vector<std::string>{},
                txp_at(txp_q));
        }
    }

    // The FUTA wages of each quarter (finished payrolls and pay before the program on its
    // through date), each summed to four places as reports::futa_quarters sums them.
    std::array<double, 4> futa_wages() const {
        std::array<double, 4> wages{};
        for (int q = 1; q <= 4; ++q) {
            const auto [qs, qe] = reports::quarter_range(year, q);
            const auto [lo, hi] = paid_between(schedule.ledger(), qs, qe);
            for (auto it = lo; it != hi; ++it)
                wages[q - 1] += it->tax->futa_wages;
        }
        std::string sql = "SELECT ";
        db::Params params;
        for (int q = 1; q <= 4; ++q) {
            const auto [qs, qe] = reports::quarter_range(year, q);
            sql += fmt::format("{}COALESCE(SUM(CASE WHEN w.through_date BETWEEN ? AND ? THEN "
                               "w.futa_wages END),0) AS q{}",
                               q > 1 ? ", " : "", q);
            params.emplace_back(qs);
            params.emplace_back(qe);
        }
        params.insert(params.end(), scope.params.begin(), scope.params.end());
        params.emplace_back(reports::quarter_range(year, 1).first);
        params.emplace_back(reports::quarter_range(year, 4).second);
        const auto row = conn.query_one(sql + " FROM prior_wages w WHERE w.company_id " +
                                            scope.sql + " AND w.through_date BETWEEN ? AND ?",
                                        params);
        for (int q = 0; q < 4; ++q) {
            if (row)
                wages[q] += db::number_or_zero(*row, fmt::format("q{}", q + 1));
            wages[q] = rounding::half_even_on_binary(wages[q], 4);
        }
        reports::repaid_futa_wages(conn, ids, year, wages);
        return wages;
    }

    // Pay before this program entered as totals, by the month of its through date: the Form 941
    // tax, Michigan tax, FUTA wages and city tax (by city name) the returns count with the
    // paychecks. The old program's checks kept as past payrolls are finished payrolls already.
    struct Earlier {
        double liab = 0, mi = 0, futa_wages = 0;
        std::map<std::string, double> city;
    };
    std::map<std::string, Earlier> earlier; // "YYYY-MM"
    // The quarters whose Michigan tax of pay before this program was typed for the quarter as a
    // whole: its months' shares are figured by calendar days, not known.
    std::set<int> mi_by_quarter;

    void read_earlier() {
        mi_by_quarter = prior::quarters_typed_whole(conn, ids, year, "mi_tax");
        db::Params p = scope.params;
        p.emplace_back(fmt::format("{}-01-01", year));
        p.emplace_back(fmt::format("{}-12-31", year));
        for (const auto& row : conn.query(
                 "SELECT substr(w.through_date,1,7) AS m, COALESCE(w.city_name,'') AS city, "
                 "COALESCE(SUM(w.fit + w.ss + w.er_ss + w.medicare + w.er_medicare + "
                 "w.addl_medicare),0) AS liab, COALESCE(SUM(w.mi_tax),0) AS mi, "
                 "COALESCE(SUM(w.futa_wages),0) AS futa_wages, COALESCE(SUM(w.city_tax),0) AS ct "
                 "FROM prior_wages w WHERE w.company_id " +
                     scope.sql + " AND w.through_date BETWEEN ? AND ? GROUP BY m, city",
                 p)) {
            Earlier& e = earlier[row.text("m")];
            e.liab += db::number_or_zero(row, "liab");
            e.mi += db::number_or_zero(row, "mi");
            e.futa_wages += db::number_or_zero(row, "futa_wages");
            if (const std::string city = row.text("city"); !city.empty())
                e.city[city] += db::number_or_zero(row, "ct");
        }
    }

    // The earlier pay of the months from `first` through `last` (YYYY-MM-DD) added up.
    Earlier earlier_between(const std::string& first, const std::string& last) const {
        Earlier sum;
        for (auto it = earlier.lower_bound(first.substr(0, 7));
             it != earlier.end() && it->first <= last.substr(0, 7); ++it) {
            sum.liab += it->second.liab;
            sum.mi += it->second.mi;
            sum.futa_wages += it->second.futa_wages;
            for (const auto& [city, tax] : it->second.city)
                sum.city[city] += tax;
        }
        return sum;
    }

    void earlier_941_note(int q, std::size_t first_of_quarter);
    void earlier_mi_note(Obligation& o);
    void earlier_providers();
    void earlier_checks();
    std::map<std::string, double> entered_left; // by entered_for's key
    std::optional<std::pair<std::string, double*>> entered_for(const Obligation& o);

    void form_941(const Thresholds& th);
    void form_940(const Thresholds& th);
    void michigan(const std::map<std::string, std::string>& f);
    void cities(const std::map<std::string, std::string>& f);
    void uia(const std::map<std::string, std::string>& f);
};

// Day `day` of the month after month `m` of `year` (a day past the end of a short month is its
// last day).
Date day_of_month_after(int year, int m, int day) {
    const auto [ny, nm] = next_month(year, m);
    return std::min(on(ny, unsigned(nm), unsigned(day)), month_end(ny, nm));
}

// A quarter's return is due the last day of the month after it.
Date quarter_return_due(int year, int q) {
    const auto [y, m] = next_month(year, 3 * q);
    return month_end(y, m);
}

// Says, on the last Form 941 payment of a quarter that holds pay before this program, how its
// return differs from the quarter's payments: they are the paychecks' tax alone, since an earlier
// provider deposits the tax of its own payrolls, while the return also counts that pay's tax and
// the deposits entered for it (line 13).
void Year::earlier_941_note(int q, std::size_t first_of_quarter) {
    if (out.size() <= first_of_quarter)
        return;
    // The last payment of the quarter that owes anything shows it, else the last one.
    std::size_t at = out.size() - 1;
    for (std::size_t i = out.size(); i-- > first_of_quarter;)
        if (out[i].amount > 0) {
            at = i;
            break;
        }
    const auto [qs, qe] = reports::quarter_range(year, q);
    const double tax = rounding::r2(earlier_between(qs, qe).liab);
    if (std::abs(tax) < 0.005)
        return;
    const double deposited = schedule.deposits_before(year, q, "941");
    const double gap = rounding::r2(tax - deposited);
    const std::string head =
        fmt::format("Q{} {}'s Form 941 also counts {} of tax on pay before Tallyworth", q, year,
                    money::dollars(tax));
    const std::string alone = "the quarter's payments here are Tallyworth's paychecks alone";
    std::string note;
    if (std::abs(gap) < 0.005)
        note = fmt::format("{}, and the {} your earlier provider deposited for it (entered with "
                           "pay before Tallyworth) on line 13, so {}.",
                           head, money::dollars(deposited), alone);
    else if (gap > 0)
        note = fmt::format("{}, but only {} of your earlier provider's deposits is entered with "
                           "pay before Tallyworth (line 13), so the return shows {} more due "
                           "than {}: enter what it deposited, or pay the rest if it wasn't "
                           "deposited.",
                           head, money::dollars(deposited), money::dollars(gap),
                           "these payments, which are Tallyworth's paychecks alone");
    else
        note = fmt::format("{}, and {} of your earlier provider's deposits is entered with pay "
                           "before Tallyworth (line 13), {} more than that tax, so the return "
                           "shows that much less due than these payments, which are "
                           "Tallyworth's paychecks alone: check the deposits entered.",
                           head, money::dollars(deposited), money::dollars(-gap));
    out[at].notes.push_back(std::move(note));
    out[at].earlier = true;
}

void Year::form_941(const Thresholds& th) {
    schedule.preload(year, days_941);
    bool semi = schedule.semiweekly(year);
    triggers = schedule.triggers(year, th.next_day);
    std::optional<Trigger> monthly_trigger;
    if (!semi && !triggers.empty())
        monthly_trigger = triggers.front();
    const bool by_check = method_for(company, "irs") == "check";

    for (int q = 1; q <= 4; ++q) {
        const std::size_t first_of_quarter = out.size();
        const auto [qs_d, qe_d] = dates::quarter_bounds(year, q);
        const std::string qs = dates::iso(qs_d), qe = dates::iso(qe_d);
        const prior::Liability prev = q == 1 ? schedule.employer_quarter_liability(year - 1, 4)
                                             : schedule.employer_quarter_liability(year, q - 1);
        const Sums quarter = sums(qs, qe);
        const double cur = quarter.q941();
        const bool big = std::any_of(triggers.begin(), triggers.end(), [&](const Trigger& t) {
            return qs <= t.payday && t.payday <= qe;
        });
        const bool prev_small = prev.known && prev.amount < th.pay_with_return;
        const bool small = !big && (prev_small || (qe_d < today && cur < th.pay_with_return));
        // The TXP text names the first day of the quarter's last month.
        const Date txp_q = on(year, unsigned(3 * q), 1);
        if (by_check && small) {
            const std::string reason = prev_small ? "the previous quarter's tax was under " +
                                                        money::whole_dollars(th.pay_with_return)
                                                  : "the quarter is over and its tax was under " +
                                                        money::whole_dollars(th.pay_with_return);
            add("941", fmt::format("{}-Q{}", year, q),
                fmt::format("Q{} {} (pay with Form 941)", q, year), qs_d, qe_d,
                quarter_return_due(year, q), parts941(quarter), cur,
                {"You may pay this with Form 941 instead of depositing, because " + reason +
                 " and no day reached " + money::whole_dollars(th.next_day) +
                 " (Form 941 instructions, $2,500 rule)."},
                txp_at(txp_q, true));
            earlier_941_note(q, first_of_quarter);
            continue;
        }
        // A setting changed to semiweekly makes the quarters not yet filed so; those whose
        // return was marked filed keep the schedule they were filed on.
        if (semi || setting_semiweekly_in(conn, company, year, q)) {
            semi_items(paydays(qs, qe), txp_q);
            earlier_941_note(q, first_of_quarter);
            continue;
        }
        for (int m = 3 * q - 2; m <= 3 * q; ++m) {
            const auto [ms_d, me_d] = dates::month_bounds(year, m);
            const std::string ms = dates::iso(ms_d), me = dates::iso(me_d);
            if (monthly_trigger && ms <= monthly_trigger->payday && monthly_trigger->payday <= me) {
                const std::string dd = monthly_trigger->payday;
                const Date dd_d = dates::parse_date(dd);
                const Sums s = sums(ms, dd);
                add("941", fmt::format("{}-{:02d}-nd", year, m),
                    fmt::format("{} {} through {} (next-day rule)", MONTHS[m - 1], year, dd), ms_d,
                    dd_d, add_business_days(dd_d, 1, extra), parts941(s), s.q941(), {nd_note},
                    txp_at(txp_q));
                semi = true;
                semi_items(paydays(dates::iso(dd_d + days{1}), qe), txp_q);
                break;
            }
            const Sums s = sums(ms, me);
            add("941", fmt::format("{}-{:02d}", year, m), fmt::format("{} {}", MONTHS[m - 1], year),
                ms_d, me_d, day_of_month_after(year, m, 15), parts941(s), s.q941(), {},
                txp_at(txp_q));
        }
        earlier_941_note(q, first_of_quarter);
    }
}

// FUTA is deposited once what has built up since the last deposit is over the threshold; the
// fourth quarter takes whatever is left. The carry keeps its sign between quarters, so a
// quarter below zero (a correction) lowers what a later quarter owes instead of being lost.
void Year::form_940(const Thresholds& th) {
    std::array<double, 4> quarter{};
    try {
        quarter = reports::futa_quarters_of(conn, ids, year, futa_wages(), schedule.table(year));
        for (int q = 1; q <= 4; ++q)
            quarter[q - 1] =
                rounding::r2(quarter[q - 1] - schedule.deposits_before(year, q, "940"));
    } catch (const std::exception&) {
        // No Form 940 figures (say the year's table lacks the FUTA rate): the paychecks' FUTA.
        for (int q = 1; q <= 4; ++q) {
            const auto [qs_d, qe_d] = dates::quarter_bounds(year, q);
            quarter[q - 1] = sums(dates::iso(qs_d), dates::iso(qe_d)).futa;
        }
    }
    double carried = 0.0;
    int from = 1; // the first quarter the carried amount holds
    for (int q = 1; q <= 4; ++q) {
        carried = rounding::r2(carried + quarter[q - 1]);
        const bool over = carried > th.futa_deposit;
        if (!over && !(q == 4 && carried > 0.0))
            continue;
        const auto [qs_d, qe_d] = dates::quarter_bounds(year, q);
        std::vector<std::string> notes;
        if (!over)
            notes.push_back(fmt::format("{} or less for the year so far: pay it with Form 940 or "
                                        "deposit it by the due date.",
                                        money::whole_dollars(th.futa_deposit)));
        // Form 940 counts pay before this program with the paychecks, and the deposits entered
        // with it as made: the payment is what is left of both.
        double deposited = 0;
        for (int k = from; k <= q; ++k)
            deposited += schedule.deposits_before(year, k, "940");
        const auto [fs, fe] = reports::quarter_range(year, from);
        const bool had_earlier = earlier_between(fs, dates::iso(qe_d)).futa_wages > 0.004;
        if (had_earlier)
            notes.push_back(fmt::format("This counts the FUTA on pay before Tallyworth together "
                                        "with the FUTA on the paychecks, as Form 940 does, less "
                                        "the {} of your earlier provider's FUTA deposits entered "
                                        "with pay before Tallyworth.",
                                        money::dollars(rounding::r2(deposited))));
        from = q + 1;
        add("940", fmt::format("{}-Q{}", year, q), fmt::format("FUTA through Q{} {}", q, year),
            qs_d, qe_d, quarter_return_due(year, q), {{"futa", carried}}, carried, std::move(notes),
            txp_at(on(year, 12, 1), !over));
        out.back().earlier = had_earlier;
        carried = 0.0;
    }
}

// Says how a Michigan withholding return of a period holding pay before this program differs
// from its payment: the payment is the paychecks' tax alone, since an earlier provider pays the
// tax of its own payrolls, while the return also counts that pay's tax and what the earlier
// provider is entered as having paid for it. A month whose earlier pay is known only as part of
// its quarter's total is compared as the quarter: its share was figured by calendar days, so no
// difference of its own is told.
void Year::earlier_mi_note(Obligation& o) {
    if (std::abs(rounding::r2(earlier_between(o.period_start, o.period_end).mi)) < 0.005)
        return;
    const bool annual = o.period_key.size() == 4;
    const bool by_quarter = o.period_key.find("-Q") != std::string::npos;
    const int month_q = annual || by_quarter ? 0 : dates::quarter_of(o.period_start);
    const bool as_quarter = month_q != 0 && mi_by_quarter.count(month_q) != 0;
    std::string first = o.period_start, last = o.period_end;
    // The periods the earlier provider's payments may be entered under, as the returns read them.
    std::vector<std::string> keys{o.period_key};
    std::vector<std::string> asked{o.period_key}; // the periods that must be entered
    if (annual) {
        keys.clear();
        asked.clear();
        for (int n = 1; n <= 4; ++n)
            asked.push_back(prior::mi_key(year, n, "quarter"));
        for (int m = 1; m <= 12; ++m)
            keys.push_back(prior::mi_key(year, m, "month"));
        keys.insert(keys.end(), asked.begin(), asked.end());
    } else if (by_quarter) {
        const int q = o.period_key.back() - '0';
        for (int m = 3 * q - 2; m <= 3 * q; ++m)
            keys.push_back(prior::mi_key(year, m, "month"));
    } else if (as_quarter) {
        keys = {prior::mi_key(year, month_q, "quarter")};
        asked.clear();
        for (int m = 3 * month_q - 2; m <= 3 * month_q; ++m) {
            keys.push_back(prior::mi_key(year, m, "month"));
            asked.push_back(keys.back());
        }
        const auto [qs, qe] = dates::quarter_bounds(year, month_q);
        first = dates::iso(qs);
        last = dates::iso(qe);
    }
    const double tax = rounding::r2(earlier_between(first, last).mi);
    double paid = 0;
    bool missing = false;
    for (const std::int64_t id : ids)
        paid += prior::mi_paid_before(conn, id, keys).first;
    for (const auto& c : reports::group_companies(conn, ids))
        missing = missing || !prior::mi_paid_missing(conn, c, asked).empty();
    paid = rounding::r2(paid);
    const std::string form = annual ? "Form 5081" : "Form 5080";
    const std::string head =
        as_quarter
            ? fmt::format("Pay before Tallyworth was entered by quarter for Q{} {}, so its months "
                          "are known only together and are compared as the quarter: the Forms "
                          "5080 of {} to {} {} also count {} of Michigan tax withheld from it",
                          month_q, year, MONTHS[3 * month_q - 3], MONTHS[3 * month_q - 1], year,
                          money::dollars(tax))
            : fmt::format("The {} of {} also counts {} of Michigan tax withheld from pay before "
                          "Tallyworth",
                          form, o.period_label, money::dollars(tax));
    // The words of one return, or of the three months' returns of the quarter.
    const std::string alone = as_quarter
                                  ? "these months' payments, which are Tallyworth's paychecks alone"
                                  : "this payment, which is Tallyworth's paychecks alone";
    const std::string for_it = as_quarter ? "for those months" : "for it";
    const std::string also_for = as_quarter ? " for those months" : "";
    const std::string balance = as_quarter ? "the quarter's balance" : "the return's balance";
    const std::string shows = as_quarter ? "the quarter's returns show" : "the return shows";
    const std::string counts = as_quarter ? "the returns count" : "the return counts";
    const double gap = rounding::r2(tax - paid);
    std::string note;
    if (missing)
        note = fmt::format("{}, and what your earlier provider paid {} isn't entered yet, so {} "
                           "can't be told from {}: enter it with pay before Tallyworth, which {} "
                           "as paid.",
                           head, for_it, balance, alone, counts);
    else if (std::abs(gap) < 0.005)
        note = fmt::format("{}, and the {} your earlier provider paid {} (entered with pay before "
                           "Tallyworth) as paid, so {} is {}.",
                           head, money::dollars(paid), for_it, balance, alone);
    else if (gap > 0)
        note = fmt::format("{}, but only {} is entered as paid by your earlier provider{}, so {} "
                           "{} more due than {}: enter what it paid, or pay the rest if it wasn't "
                           "paid.",
                           head, money::dollars(paid), also_for, shows, money::dollars(gap), alone);
    else
        note =
            fmt::format("{}, and {} is entered as paid by your earlier provider{}, {} more than "
                        "that tax, so {} that much less due than {}: check what was entered "
                        "with pay before Tallyworth.",
                        head, money::dollars(paid), also_for, money::dollars(-gap), shows, alone);
    o.notes.push_back(std::move(note));
    o.earlier = true;
}

void Year::michigan(const std::map<std::string, std::string>& f) {
    const std::string freq = db::column_text(company, "mi_filing_frequency");
    const int day = due_day(f, "mi_due_day", 20);
    const auto one = [&](std::string key, std::string label, Date start, Date end, Date due,
                         std::vector<std::string> notes) {
        const Sums s = sums(dates::iso(start), dates::iso(end));
        add("mi_wh", std::move(key), std::move(label), start, end, due, {{"mi", s.mi}}, s.mi,
            std::move(notes));
        earlier_mi_note(out.back());
    };
    if (freq == "annual") {
        one(fmt::format("{}", year), fmt::format("Year {} (Form 5081)", year), on(year, 1, 1),
            on(year, 12, 31), on(year + 1, 2, 28), {"Annual filer: paid with Form 5081."});
    } else if (freq == "quarterly") {
        for (int q = 1; q <= 4; ++q) {
            const auto [qs_d, qe_d] = dates::quarter_bounds(year, q);
            one(fmt::format("{}-Q{}", year, q), fmt::format("Q{} {}", q, year), qs_d, qe_d,
                day_of_month_after(year, 3 * q, day), {});
        }
    } else {
        for (int m = 1; m <= 12; ++m) {
            const auto [ms_d, me_d] = dates::month_bounds(year, m);
            one(fmt::format("{}-{:02d}", year, m), fmt::format("{} {}", MONTHS[m - 1], year), ms_d,
                me_d, day_of_month_after(year, m, day), {});
        }
    }
}

void Year::cities(const std::map<std::string, std::string>& f) {
    if (!company.has("feature_city_tax") || company.integer("feature_city_tax") == 0)
        return;
    // A city's own due day may be any day of the month (the details page takes 1 to 31); a
    // day past a short month's end is that month's last day.
    const int day = month_due_day(f, "city_due_day", 15);
    const auto saved = city_methods(conn, company.integer("id"));
    const auto mto = f.find("mi_mto_url");
    const std::string mto_url = mto == f.end() ? std::string() : mto->second;
    const std::string first = fmt::format("{}-01-01", year), last = fmt::format("{}-12-31", year);
    // The year's city sums from the payrolls' own, month by month and by city name within a
    // month.
    std::map<std::pair<std::string, std::string>, double> by_month;
    const auto [lo, hi] = paid_between(schedule.ledger(), first, last);
    for (auto it = lo; it != hi; ++it)
        for (const auto& [city, tax] : it->tax->cities)
            by_month[{it->pay_date.substr(0, 7), city}] += tax;
    for (const auto& [month_city, tax] : by_month) {
        if (tax == 0.0)
            continue;
        const std::string& month = month_city.first;
        const auto m = numbers::read_int(month.substr(5, 2));
        if (month.size() != 7 || !m || *m < 1 || *m > 12)
            continue; // a pay date not in YYYY-MM-DD form names no month
        const int mi = int(*m);
        const std::string& city = month_city.second;
        const auto [ms_d, me_d] = dates::month_bounds(year, mi);
        const auto method = saved.find(city_key(city));
        Also also;
        also.agency = city_agency(city);
        also.method = method == saved.end() ? std::string("electronic") : method->second;
        std::string note;
        if (text::lower(text::strip(city)) == "detroit") {
            note = "Detroit city tax is paid to Michigan Treasury online (MTO, " + mto_url +
                   "), or by check with Form 5323. File Form 5321 by the end of February.";
        } else {
            note = fmt::format("{} city tax is paid to the City of {}, not to Michigan Treasury: "
                               "check the city's own due dates and forms.",
                               city, city);
            also.kind_label = fmt::format("City of {} income tax withheld", city);
            also.agency_name = fmt::format("City of {} (income tax)", city);
        }
        // Pay before this program withheld for the city in the month: its earlier provider
        // paid that with its own payrolls, so the payment leaves it out.
        std::vector<std::string> notes{note};
        if (const auto e = earlier.find(month); e != earlier.end())
            if (const auto c = e->second.city.find(city);
                c != e->second.city.end() && std::abs(c->second) >= 0.005)
                notes.push_back(fmt::format(
                    "Pay before Tallyworth this month withheld {} of {} city tax, which this "
                    "payment leaves out: your earlier provider pays it with its own payrolls; if "
                    "it didn't, pay it with this one.",
                    money::dollars(rounding::r2(c->second)), city));
        const bool had_earlier = notes.size() > 1;
        // The month's tax is due by the rule for a pay date in it, the one date every page
        // gives for a city.
        add("city", fmt::format("{}-{:02d}-{}", year, mi, city),
            fmt::format("{} {} - {}", MONTHS[mi - 1], year, city), ms_d, me_d,
            taxes::city_withholding_due(ms_d, day, extra).date, {{"city", rounding::r2(tax)}}, tax,
            std::move(notes), std::move(also));
        out.back().earlier = had_earlier;
    }
}

// Michigan UIA is paid with the quarter's report: the contributions the UIA 1028 says are due,
// pay before this program included (an earlier provider has normally paid none of them), else,
// with no taxable wages, the paychecks' own UIA tax. What the earlier provider did pay is
// recorded as paid toward it. A year without pay before this program up to the quarter's end
// has the report's figure in the paychecks' wages themselves, read without the report's
// person-by-person reading.
void Year::uia(const std::map<std::string, std::string>& f) {
    const int day = due_day(f, "uia_due_day", 25);
    const double rate = db::suta_rate_for(conn, company, db::Value{std::int64_t{year}});
    // The first quarter holding pay before this program: its entered rows or old-program checks.
    // A month that can't be read counts from the first quarter.
    const auto quarter_of = [](const std::string& iso) {
        const auto m = iso.size() >= 7 ? numbers::read_int(iso.substr(5, 2)) : std::nullopt;
        return m && *m >= 1 && *m <= 12 ? int(*m + 2) / 3 : 1;
    };
    int first_earlier = earlier.empty() ? 5 : quarter_of(earlier.begin()->first);
    const auto [lo, hi] = paid_between(schedule.ledger(), fmt::format("{}-01-01", year),
                                       fmt::format("{}-12-31", year));
    for (auto it = lo; it != hi; ++it)
        if (it->imported) {
            first_earlier = std::min(first_earlier, quarter_of(it->pay_date));
            break;
        }
    std::array<reports::UiaQuarterDue, 4> report{};
    if (first_earlier <= 4)
        report = reports::uia_quarters_due(conn, company, year, rate);
    for (int q = 1; q <= 4; ++q) {
        const auto [qs_d, qe_d] = dates::quarter_bounds(year, q);
        const std::string qs = dates::iso(qs_d), qe = dates::iso(qe_d);
        reports::UiaQuarterDue due = report[std::size_t(q - 1)];
        // The rate of the quarter as its report figures it.
        const double rate_q = db::suta_rate_held(conn, company, year, qe);
        if (q < first_earlier) {
            double wages = 0.0;
            for (auto it = days_of.lower_bound(qs); it != days_of.end() && it->first <= qe; ++it)
                wages += it->second.suta_wages;
            due.taxable = rounding::r2(wages);
            due.contributions = rounding::r2_times(due.taxable, rate_q);
        }
        const double amount = due.taxable != 0.0 ? due.contributions : sums(qs, qe).uia;
        std::vector<std::string> notes{
            "File the quarterly wage/tax report in MiUI too (paper reports aren't accepted)."};
        if (due.earlier)
            notes.push_back(fmt::format(
                "The quarter's report counts pay before Tallyworth with the paychecks: {} of "
                "taxable wages ({} of them paid before Tallyworth) at {:.2f}% is {} due. UIA is "
                "paid with the quarter's report, so an earlier provider has normally paid none of "
                "it; record on this payment's page what it did pay.",
                money::dollars(due.taxable), money::dollars(due.earlier_taxable), rate * 100,
                money::dollars(amount)));
        add("uia", fmt::format("{}-Q{}", year, q), fmt::format("Q{} {}", q, year), qs_d, qe_d,
            day_of_month_after(year, 3 * q, day), {{"uia", amount}}, amount, std::move(notes));
        out.back().earlier = due.earlier;
    }
}

// A period of a quarter that holds pay before this program and ends before its first paycheck
// is the earlier provider's: it files the quarter's returns and pays them, so nothing is owed
// here and no payment of it is overdue. Before that first paycheck, such a quarter is one that
// ended before the last payday of the pay before this program: the earlier provider's from the
// moment that pay is saved. The old program's checks kept as past payrolls say so too, in place
// of the words that its checks were deposited outside the program.
void Year::earlier_providers() {
    std::optional<Date> first_own;
    bool imported = false;
    for (const Payroll& p : schedule.ledger().runs) {
        imported = imported || p.imported;
        if (!p.imported && !p.pay_date.empty() && !first_own)
            first_own = dates::read_date(p.pay_date.substr(0, 10));
    }
    // Without pay before this program (its totals or the old program's checks) no period is
    // the earlier provider's.
    if (earlier.empty() && !imported)
        return;
    // The sub-query's companies come first in the text, then the year's.
    db::Params p = scope.params;
    p.insert(p.end(), scope.params.begin(), scope.params.end());
    p.emplace_back(std::int64_t{year});
    const auto row = conn.query_one(
        "SELECT MIN(CASE WHEN w.month BETWEEN 1 AND 12 THEN w.month ELSE w.quarter * 3 - 2 END) "
        "AS m, (SELECT MAX(substr(a.through_date,1,10)) FROM " +
            prior::earlier_sql() + " a WHERE a.company_id " + scope.sql + ") AS last FROM " +
            prior::earlier_sql() + " w WHERE w.company_id " + scope.sql +
            " AND w.year = ? AND w.quarter BETWEEN 1 AND 4",
        p);
    if (!row || row->is_null("m"))
        return;
    const auto month = db::value_number((*row)["m"]);
    if (!month || *month < 1 || *month > 12)
        return;
    const auto own_from = own_periods_from(
        first_own, dates::read_date(row->is_null("last") ? "" : row->text("last")), today);
    if (!own_from)
        return;
    const std::string from = fmt::format("{}-{:02d}-01", year, int(*month));
    const std::string until = dates::iso(*own_from);
    for (Obligation& o : out) {
        if (!dates::read_date(o.period_end) || o.period_end < from ||
            dates::iso(dates::quarter_bounds(year, dates::quarter_of(o.period_end)).second) >=
                until)
            continue;
        o.notes = {fmt::format("{} holds pay before Tallyworth and none of Tallyworth's own "
                               "paychecks: your earlier provider files and pays it, so nothing is "
                               "owed here.",
                               o.period_label)};
        o.earlier = true;
        o.remaining = 0.0;
        o.status = EARLIER_STATUS;
        if (o.outside && o.confirmation == OUTSIDE_NOTE)
            o.confirmation.clear();
    }
}

// A payment of a period that holds the old program's checks kept as past payrolls counts their
// tax: what the earlier provider may already have paid, which the payment says.
void Year::earlier_checks() {
    for (Obligation& o : out) {
        if (o.kind == "uia" || o.status == EARLIER_STATUS || o.outside || !(o.amount > 0))
            continue;
        const std::string city =
            o.kind == "city" && o.period_key.size() > 8 ? o.period_key.substr(8) : std::string();
        double tax = 0;
        std::vector<std::string> paid;
        const auto [lo, hi] = paid_between(schedule.ledger(), o.period_start, o.period_end);
        for (auto it = lo; it != hi; ++it) {
            if (!it->imported)
                continue;
            const RunTax& t = *it->tax;
            double part = 0;
            if (o.kind == "941")
                part = t.ss + t.medicare + t.fitw;
            else if (o.kind == "940")
                part = t.futa;
            else if (o.kind == "mi_wh")
                part = t.mi;
            else if (o.kind == "city")
                for (const auto& [name, amount] : t.cities)
                    if (name == city)
                        part += amount;
            if (std::abs(part) < 0.0005)
                continue;
            tax += part;
            if (paid.empty() || paid.back() != it->pay_date)
                paid.push_back(it->pay_date);
        }
        tax = std::min(rounding::r2(tax), o.amount);
        if (!(tax >= 0.005))
            continue;
        o.earlier_checks = tax;
        o.earlier_paid = std::move(paid);
        o.earlier = true;
        // What the earlier provider is entered as having paid for the period, beyond the tax of
        // the pay before the program entered as totals (which no payment here counts), is paid
        // toward these checks' share, as the return counts it.
        if (const auto left = entered_for(o); left) {
            const double credit = rounding::r2(std::min({*left->second, tax, o.remaining}));
            if (credit >= 0.005) {
                *left->second = rounding::r2(*left->second - credit);
                o.earlier_entered = credit;
                o.paid_amount = rounding::r2(o.paid_amount + credit);
                o.remaining = std::max(0.0, rounding::r2(o.remaining - credit));
                if (o.remaining < 0.005)
                    o.status = "paid";
            }
        }
        o.notes.push_back(earlier_checks_words(o));
    }
}

// What is entered as paid by the earlier provider for the period of a Form 941 or Michigan
// payment and not yet counted, held per quarter (941) or return period (Michigan), beyond the
// tax of the pay before the program entered as totals; none for another kind.
std::optional<std::pair<std::string, double*>> Year::entered_for(const Obligation& o) {
    std::string key;
    double entered = 0, typed = 0;
    if (o.kind == "941") {
        const int q = dates::quarter_of(o.period_start);
        key = fmt::format("941|{}", q);
        if (!entered_left.count(key)) {
            const auto [qs, qe] = reports::quarter_range(year, q);
            entered = schedule.deposits_before(year, q, "941");
            typed = earlier_between(qs, qe).liab;
        }
    } else if (o.kind == "mi_wh" && prior::read_period_key(o.period_key)) {
        key = "mi|" + o.period_key;
        if (!entered_left.count(key)) {
            for (const std::int64_t id : ids)
                entered += prior::mi_paid_before(conn, id, {o.period_key}).first;
            typed = earlier_between(o.period_start, o.period_end).mi;
        }
    } else {
        return std::nullopt;
    }
    auto it = entered_left.find(key);
    if (it == entered_left.end())
        it = entered_left.emplace(key, std::max(0.0, rounding::r2(entered - typed))).first;
    return std::pair{key, &it->second};
}

} // namespace

bool earlier_paid_recorded_before(const Obligation& o) {
    return o.earlier_checks > 0 && (o.kind == "941" || o.kind == "940" || o.kind == "mi_wh");
}

std::string earlier_checks_words(const Obligation& o) {
    if (!(o.earlier_checks > 0))
        return "";
    std::vector<std::string> days;
    for (const auto& d : o.earlier_paid)
        if (const auto day = dates::read_date(d))
            days.push_back(dates::us(*day));
    const std::string checks =
        days.size() == 1 ? "check of " + days.front() : "checks of " + text::join(days, ", ");
    const std::string head = fmt::format(
        "{} of this is the tax of your earlier provider's {}, kept with your past payrolls",
        money::dollars(o.earlier_checks), checks);
    const std::string rest = money::dollars(rounding::r2(o.amount - o.earlier_checks));
    if (o.earlier_entered > 0) {
        const std::string counted =
            fmt::format("{}. Company totals before Tallyworth has {} of it as paid by that "
                        "provider, which counts as paid here",
                        head, money::dollars(o.earlier_entered));
        if (o.earlier_entered + 0.005 > o.earlier_checks)
            return counted + ".";
        return counted + ": if it paid more of it, enter that there too.";
    }
    const int q = dates::quarter_of(o.period_start);
    const std::string year = o.period_start.substr(0, 4);
    std::string where;
    if (o.kind == "941")
        where = fmt::format("its 941 deposits for Q{} {}", q, year);
    else if (o.kind == "940")
        where = fmt::format("its 940 deposits for Q{} {}", q, year);
    else if (o.kind == "mi_wh")
        where = fmt::format("the Michigan withholding it paid for {}", o.period_label);
    if (where.empty())
        return fmt::format("{}. If that provider paid it, pay only the rest here ({}).", head,
                           rest);
    return fmt::format("{}. If that provider paid it, enter {} under Company totals before "
                       "Tallyworth, where the return counts it, and pay only the rest here ({}).",
                       head, where, rest);
}

std::optional<Date> own_periods_from(const std::optional<Date>& first_own,
                                     const std::optional<Date>& earlier_last, Date today) {
    if (first_own)
        return first_own;
    // A quarter's through date left blank is its last day, which may be still to come.
    if (earlier_last)
        return std::min(*earlier_last, today) + std::chrono::days{1};
    return std::nullopt;
}

std::vector<Obligation> obligations(Schedule& schedule, int year, std::optional<Date> today,
                                    const std::map<std::string, std::string>* f) {
    db::Connection& conn = schedule.conn();
    const std::map<std::string, std::string> own =
        f ? std::map<std::string, std::string>{} : facts(conn);
    const auto& details = f ? *f : own;
    const auto ex = details.find("extra_holidays");
    Year y(schedule, year, today.value_or(dates::local_today()),
           ex == details.end() ? std::string() : ex->second);
    const Thresholds th = schedule.thresholds(year);
    y.nd_note = "$100,000 next-day deposit rule: the tax built up since the last deposit reached " +
                money::whole_dollars(th.next_day) +
                ", so it is due the next business day, and you are a semiweekly depositor from "
                "now on (change it in Company Setup > Taxes).";
    y.read_earlier();
    y.form_941(th);
    y.form_940(th);
    y.michigan(details);
    y.cities(details);
    y.uia(details);

    settle(conn, schedule.company(), y.out);
    y.earlier_providers();
    y.earlier_checks();
    std::stable_sort(y.out.begin(), y.out.end(), [](const Obligation& a, const Obligation& b) {
        return std::tie(a.due_date, a.agency, a.kind) < std::tie(b.due_date, b.agency, b.kind);
    });
    return std::move(y.out);
}

std::vector<Obligation> obligations(db::Connection& conn, const db::Row& company, int year,
                                    std::optional<Date> today,
                                    const std::map<std::string, std::string>* f) {
    Schedule schedule(conn, company, today);
    return obligations(schedule, year, today, f);
}

} // namespace tw::taxpay
