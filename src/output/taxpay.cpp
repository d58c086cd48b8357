/*
 * Works out what an employer owes the IRS and Michigan's UIA in a year and when it is due: tax
 * sums per date range, deposit periods, the monthly or semiweekly status, next-day triggers and,
 * from these, the dated list that obligations returns. The sums queried here cover finalized
 * payrolls by pay date, over all the company ids of one employer. Chain settles the status from
 * the company's setting, the lookback total and the triggers of the year before. obligations then
 * gives each quarter one payment with the return, monthly items or an item per payday. Dates are
 * compared as YYYY-MM-DD text, whose order is calendar order.
 */
#include "output/taxpay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "engine/base/employer.hpp"
#include "engine/prior/prior.hpp"
#include "output/report_record.hpp"
#include "output/report_scope.hpp"
#include "store/row_numbers.hpp"

namespace tw::taxpay {

// Falls back at each step that fails: no object, no such block, no such key, or a value that isn't
// a number. One bad entry thus costs only its own amount, and a number in quotes counts as
// missing.
double table_number(const nlohmann::json& data, const char* block, const char* key,
                    double fallback) {
    if (!data.is_object() || !data.contains(block) || !data[block].is_object())
        return fallback;
    const auto& b = data[block];
    if (!b.contains(key) || !b[key].is_number())
        return fallback;
    return b[key].get<double>();
}

std::vector<std::int64_t> gids(db::Connection& conn, const db::Row& company) {
    return employer::tax_ids(conn, company);
}

// Gives the SQL text that follows company_id, with its parameters. Callers copy those first and
// append their dates after them, since the placeholders are bound in that order.
reports::InScope in(const std::vector<std::int64_t>& company_ids) {
    return reports::in(company_ids);
}

reports::InScope in(std::int64_t company_id) {
    return reports::in(reports::ids(company_id));
}

// The query must name pay_lines pl. ss and medicare hold the employee's and the employer's shares,
// and medicare the additional tax as well; COALESCE turns the null of a range without paychecks
// into 0.
const char* const P941 =
    "COALESCE(SUM(pl.ss + pl.er_ss),0) AS ss, COALESCE(SUM(pl.medicare + pl.er_medicare + "
    "pl.addl_medicare),0) AS medicare, COALESCE(SUM(pl.fit),0) AS fitw, "
    "COALESCE(SUM(pl.mi_tax),0) AS mi, COALESCE(SUM(pl.suta),0) AS uia, "
    "COALESCE(SUM(pl.futa),0) AS futa";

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
    Sums s;
    if (row) {
        s.ss = rounding::r2(db::number_or_zero(*row, "ss"));
        s.medicare = rounding::r2(db::number_or_zero(*row, "medicare"));
        s.fitw = rounding::r2(db::number_or_zero(*row, "fitw"));
        s.mi = rounding::r2(db::number_or_zero(*row, "mi"));
        s.uia = rounding::r2(db::number_or_zero(*row, "uia"));
        s.futa = rounding::r2(db::number_or_zero(*row, "futa"));
    }
    return s;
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

Thresholds thresholds(db::Connection& conn, int year) {
    Thresholds t;
    nlohmann::json data;
    // The order of the handlers matters. A database error is passed on first, so that it can't be
    // taken for a year without a table and answered with the built-in amounts.
    try {
        data = reports::tt_for_year(conn, year).data;
    } catch (const db::DatabaseError&) {
        throw;
    } catch (const std::exception&) {
        return t; // no table for the year: the IRS's own amounts
    }
    t.lookback_monthly =
        table_number(data, "deposits", "lookback_monthly_threshold", t.lookback_monthly);
    t.next_day = table_number(data, "deposits", "next_day_threshold", t.next_day);
    t.pay_with_return =
        table_number(data, "deposits", "quarterly_pay_with_return_threshold", t.pay_with_return);
    t.futa_deposit = table_number(data, "deposits", "futa_deposit_threshold", t.futa_deposit);
    return t;
}

dates::Date month_end(int y, int m) {
    return dates::month_bounds(y, m).second;
}

std::pair<int, int> next_month(int y, int m) {
    if (m < 1 || m > 12)
        throw std::invalid_argument("A month is 1 to 12, not " + std::to_string(m) + ".");
    return m == 12 ? std::pair{y + 1, 1} : std::pair{y, m + 1};
}

// The span over which undeposited tax adds up: the calendar month, or for a semiweekly depositor
// Wednesday to Friday or Saturday to Tuesday.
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
        // Adding 7 keeps the remainder from going negative: a Tuesday gives (1 - 5 + 7) % 7 = 3
        // days back to Saturday, and a Saturday gives 0.
        p.first = d - std::chrono::days{(wd - 5 + 7) % 7}; // the Saturday on or before
        p.last = p.first + std::chrono::days{3};
    }
    const int quarter = (int(unsigned(ymd.month())) - 1) / 3 + 1;
    const auto [qs, qe] = dates::quarter_bounds(int(ymd.year()), quarter);
    // A period stops at the quarter's edge, as the two sides belong to different returns. Tuesday
    // 2025-04-01 would reach back to Saturday 2025-03-29, but its period is cut to start on
    // 2025-04-01.
    p.first = std::max(p.first, qs);
    p.last = std::min(p.last, qe);
    return p;
}

// Makes a key that the paydays of one semiweekly period share. Monday 2025-03-31 and Tuesday
// 2025-04-01 both lead to 2025-04-01; the quarter after the # keeps them apart, just as
// deposit_period splits them.
std::string semiweekly_period(const std::string& payday) {
    const dates::Date d = dates::parse_date(payday);
    const int wd = dates::weekday(d); // 0 Monday .. 6 Sunday
    // Wednesday..Friday end on that Friday; Saturday..Tuesday on the next Tuesday.
    const int ahead = (wd >= 2 && wd <= 4) ? 4 - wd : (1 - wd + 7) % 7;
    return dates::iso(d + std::chrono::days{ahead}) + "#" +
           std::to_string(dates::quarter_of(payday));
}

namespace {

bool says_semiweekly(const db::Row& company) {
    return db::column_text(company, "depositor_schedule") == "semiweekly";
}

// One employer's deposit status worked out year by year. The status of a year needs the
// next-day deposits of the year before, which start on that year's own status: the chain is
// walked back to the first year the setting, the lookback or the first payroll settles, then
// forward once, each year's figures read once and kept for the life of the object.
class Chain {
public:
    // Holds references to the connection and the company row, so both must outlive the object.
    // ids_ is declared before scope_ and so is set up first, which scope_ needs.
    Chain(db::Connection& conn, const db::Row& company)
        : conn_(conn), company_(company), ids_(gids(conn, company)), scope_(in(ids_)) {}

    // Whether `year` is semiweekly throughout; `threshold` is the next-day amount of the year
    // before when given.
    bool status(int year, std::optional<double> threshold = {}) {
        if (says_semiweekly(company_))
            return true;
        std::vector<int> open; // years only the year before can settle, latest first
        bool s = false;
        // Goes back until a year settles by itself. The walk ends at the latest in the year of the
        // first payroll, which has no pay before it; with no payroll at all it ends at once.
        for (int y = year;; --y) {
            // A threshold of the year before changes only the answer for `year` itself.
            if (const auto it = status_.find(y); it != status_.end() && !(y == year && threshold)) {
                s = it->second;
                break;
            }
            if (lookback_semiweekly(conn_, company_, y)) {
                s = status_[y] = true;
                break;
            }
            if (!paid_before(y)) {
                s = status_[y] = false;
                break;
            }
            open.push_back(y);
        }
        // Forward again: s is the status of the year before the earliest open one.
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            const bool top = *it == year;
            // A trigger in the year before makes this year semiweekly. Say the first payroll was
            // in 2023 and nothing else settles: 2023 is false, 2024 follows from the triggers of
            // 2023, and 2025 from those of 2024. Going forward keeps the recursion shallow,
            // because triggers then asks status about a year that is already stored.
            s = !triggers(*it - 1, top ? threshold : std::nullopt).empty();
            // An answer at the caller's own amount isn't stored, or later calls at the table's
            // amount would read it.
            if (!(top && threshold))
                status_[*it] = s;
        }
        return s;
    }

    // The year's next-day triggers at `threshold` (the year's table amount when empty).
    std::vector<Trigger> triggers(int year, std::optional<double> threshold = {}) {
        const double limit = threshold ? *threshold : thresholds(conn_, year).next_day;
        // The amount is part of the key, so results at different amounts don't mix, and passing
        // the table's own amount finds the same entry as passing none.
        const auto key = std::pair{year, limit};
        if (const auto it = triggers_.find(key); it != triggers_.end())
            return it->second;
        std::vector<Trigger> out = work_triggers(year, limit);
        triggers_.emplace(key, out);
        return out;
    }

private:
    // Whether any finished payroll of the employer is paid before January 1 of `year`: one
    // look at the first pay date serves every year.
    bool paid_before(int year) {
        // Once set but empty, first_pay_ means that the look was made and found no payroll, so the
        // query isn't repeated.
        if (!first_pay_) {
            const auto row = conn_.query_one("SELECT MIN(pay_date) AS d FROM payroll_runs WHERE "
                                             "company_id " +
                                                 scope_.sql + " AND status='final'",
                                             scope_.params);
            first_pay_ = row ? db::column_text(*row, "d") : std::string();
        }
        return !first_pay_->empty() && *first_pay_ < fmt::format("{:04d}-01-01", year);
    }

    // Adds up the tax payday by payday within a deposit period and reports each day on which the
    // sum reaches the limit. At 100000, a monthly depositor with 60000 on Friday 2025-05-02 and
    // 45000 on Friday 2025-05-16 has 105000 on the second day: a trigger for 05-16 with since
    // 05-02. For a semiweekly depositor the two days lie in different periods, and neither is a
    // trigger.
    std::vector<Trigger> work_triggers(int year, double limit) {
        db::Params params = scope_.params;
        params.emplace_back(fmt::format("{:04d}-01-01", year));
        params.emplace_back(fmt::format("{:04d}-12-31", year));
        const auto days = conn_.query(
            "SELECT r.pay_date AS d, SUM(pl.fit + pl.ss + pl.er_ss + pl.medicare + "
            "pl.er_medicare + pl.addl_medicare) AS amt FROM pay_lines pl JOIN payroll_runs r ON "
            "r.id=pl.run_id WHERE r.company_id " +
                scope_.sql +
                " AND r.status='final' AND r.pay_date BETWEEN ? AND ? GROUP BY r.pay_date ORDER "
                "BY r.pay_date",
            params);
        std::vector<Trigger> out;
        // The year starts on the schedule the year itself has (setting, lookback or the year
        // before).
        bool semiweekly = days.empty() ? false : status(year);
        std::optional<Period> period;
        std::string since;
        double built = 0;
        for (const auto& row : days) {
            const std::string d = db::column_text(row, "d");
            const dates::Date day = dates::parse_date(d);
            const Period p = deposit_period(day, semiweekly);
            if (p != period) {
                period = p;
                built = 0;
                since.clear();
            }
            // since is the first payday whose tax is in built. semi_items uses the span from since
            // to the trigger's payday to find the paydays that one next-day deposit covers.
            if (since.empty())
                since = d;
            built = rounding::r2(built + db::number_or_zero(row, "amt"));
            // Half a cent of slack lets a sum that equals the limit in cents pass even when its
            // double lies a hair below.
            if (built >= limit - 0.005) {
                out.push_back({d, built, since});
                // A deposit is made the next business day, so the count starts again; a
                // monthly depositor is semiweekly from here on.
                semiweekly = true;
                period = deposit_period(day, true);
                built = 0;
                since.clear();
            }
        }
        return out;
    }

    db::Connection& conn_;
    const db::Row& company_;
    std::vector<std::int64_t> ids_;
    reports::InScope scope_;
    std::optional<std::string> first_pay_;
    std::map<int, bool> status_; // at the tables' amounts
    std::map<std::pair<int, double>, std::vector<Trigger>> triggers_;
};

} // namespace

std::vector<Trigger> next_day_triggers(db::Connection& conn, const db::Row& company, int year,
                                       std::optional<double> threshold) {
    return Chain(conn, company).triggers(year, threshold);
}

// Triggers are worked out by calendar year, so a range that crosses New Year asks for both years,
// and one Chain serves them all so that earlier results are reused. Both ends of the range count;
// a first day after the last finds nothing.
bool had_next_day_trigger(db::Connection& conn, const db::Row& company, std::string_view first,
                          std::string_view last, std::optional<double> threshold) {
    const std::string from = dates::iso(dates::parse_date(first));
    const std::string to = dates::iso(dates::parse_date(last));
    Chain chain(conn, company);
    for (int y = std::stoi(from.substr(0, 4)); y <= std::stoi(to.substr(0, 4)); ++y)
        for (const Trigger& t : chain.triggers(y, threshold))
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

// Adds up the lookback tax of the employer's companies and returns a value only when the total is
// known and above the limit; a total exactly at the limit gives none. For 2025 the span is
// 2023-07-01 to 2024-06-30. An empty result also stands for a setting other than blank or monthly,
// for unknown figures and for an error, so by itself it doesn't prove monthly status;
// lookback_known tells whether the figures are there.
std::optional<Lookback> lookback_semiweekly(db::Connection& conn, const db::Row& company,
                                            int year) noexcept {
    try {
        const std::string setting = db::column_text(company, "depositor_schedule");
        if (!setting.empty() && setting != "monthly")
            return std::nullopt;
        double total = 0;
        bool known = true;
        for (const auto& c : employer::group_rows(conn, company)) {
            const prior::Liability l = prior::lookback(conn, c, year);
            // One company with unknown figures makes the whole total unknown, since the missing
            // part belongs to the same employer's tax.
            known = known && l.known;
            total = rounding::r2(total + l.amount);
        }
        if (!known)
            return std::nullopt;
        const double limit = thresholds(conn, year).lookback_monthly;
        if (total <= limit)
            return std::nullopt;
        return Lookback{year, total, limit, fmt::format("{:04d}-07-01", year - 2),
                        fmt::format("{:04d}-06-30", year - 1)};
    } catch (...) {
        return std::nullopt;
    }
}

bool is_semiweekly_for_year(db::Connection& conn, const db::Row& company, int year,
                            std::optional<double> threshold) {
    return Chain(conn, company).status(year, threshold);
}

// An error counts as not known, since a noexcept function has no other way to report it.
bool lookback_known(db::Connection& conn, const db::Row& company, int year) noexcept {
    try {
        for (const auto& c : employer::group_rows(conn, company))
            if (!prior::lookback(conn, c, year).known)
                return false;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace tw::taxpay

// ---- Agency details, the tax agencies' business days and the year's obligations ----

#include <algorithm>
#include <charconv>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace tw::taxpay {

namespace {

using dates::Date;
using std::chrono::days;

// Doesn't check that the day exists in the month, so callers must pass one that does: the 15th,
// January 31, or an agency day of at most 28.
Date on(int y, unsigned m, unsigned d) {
    return Date(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d});
}

// A threshold as the notes write it: commas between thousands, no decimals for a whole amount.
std::string grouped(double x) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return text::group_thousands(std::string(buf, res.ptr));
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

// Reads the value as due_day does but allows up to 31, so the result may be a day that a shorter
// month lacks, and the caller has to fit it to the month.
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

// One computation of the year's obligations: the employer, its calendar and the growing list.
struct Year {
    db::Connection& conn;
    const db::Row& company;
    int year;
    Date today;
    std::string extra; // the extra holidays text
    std::vector<std::int64_t> ids;
    reports::InScope scope;
    std::vector<Trigger> triggers;
    std::string nd_note;
    std::vector<Obligation> out;

    Sums sums(const std::string& start, const std::string& end) {
        return taxpay::sums(conn, ids, start, end);
    }

    // Gives each payday once, however many payrolls share it. semi_items sums the whole day for
    // each entry, so a repeated date would count its tax twice.
    std::vector<std::string> paydays(const std::string& start, const std::string& end) {
        db::Params p = scope.params;
        p.emplace_back(start);
        p.emplace_back(end);
        std::vector<std::string> out_days;
        for (const auto& row : conn.query("SELECT DISTINCT pay_date AS d FROM payroll_runs WHERE "
                                          "company_id " +
                                              scope.sql +
                                              " AND status='final' AND pay_date BETWEEN ? AND ? "
                                              "ORDER BY pay_date",
                                          p))
            out_days.push_back(row.text("d"));
        return out_days;
    }

    void add(std::string kind, std::string agency, std::string key, std::string label, Date start,
             Date end, Date due, double amount, std::vector<std::string> notes = {},
             bool with_return = false) {
        Obligation o;
        o.kind = std::move(kind);
        o.agency = std::move(agency);
        o.period_key = std::move(key);
        o.period_label = std::move(label);
        o.period_start = dates::iso(start);
        o.period_end = dates::iso(end);
        // Callers pass the plain calendar due date; the move to a business day happens here for
        // every item. days_left counts to the moved date and goes below zero once that has passed.
        const Date moved = next_business_day(due, extra);
        o.due_date = dates::iso(moved);
        o.amount = rounding::r2(amount);
        o.notes = std::move(notes);
        o.pay_with_return = with_return;
        o.days_left = (moved - today).count();
        out.push_back(std::move(o));
    }

    // One deposit per payday, due by the semiweekly rule or, for the paydays a next-day
    // deposit took in, the business day after that trigger.
    void semi_items(const std::vector<std::string>& list) {
        std::vector<std::pair<Date, bool>> due;
        for (const auto& d : list)
            due.emplace_back(semiweekly_due(dates::parse_date(d), extra), false);
        for (const auto& t : triggers) {
            // The earlier date wins. For a trigger on Friday 2025-05-16 the next business day is
            // Monday 2025-05-19, ahead of the Wednesday of the semiweekly rule. Each payday from
            // since to the trigger takes that date, because its tax is part of the amount that
            // reached the limit.
            const Date nd = add_business_days(dates::parse_date(t.payday), 1, extra);
            for (std::size_t i = 0; i < list.size(); ++i)
                if (t.since <= list[i] && list[i] <= t.payday)
                    due[i] = {std::min(due[i].first, nd), true};
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Date d = dates::parse_date(list[i]);
            add("941", "irs", list[i], "Payday " + list[i], d, d, due[i].first,
                sums(list[i], list[i]).q941(),
                due[i].second ? std::vector<std::string>{nd_note} : std::vector<std::string>{});
        }
    }
};

} // namespace

// Given f, the caller's agency details are used instead of those read by facts. today sets
// days_left and decides whether a quarter is over. Monthly and UIA items are added even when the
// tax is 0, while items by payday exist only where there is a finalized payroll.
std::vector<Obligation> obligations(db::Connection& conn, const db::Row& company, int year,
                                    std::optional<Date> today,
                                    const std::map<std::string, std::string>* f) {
    const std::map<std::string, std::string> own =
        f ? std::map<std::string, std::string>{} : facts(conn);
    const auto& details = f ? *f : own;
    const auto ex = details.find("extra_holidays");
    // The values follow the order of Year's members. The last four start empty: scope is built
    // from the finished ids, and the triggers and the note need the year's thresholds.
    Year y{conn,
           company,
           year,
           today.value_or(dates::local_today()),
           ex == details.end() ? std::string() : ex->second,
           gids(conn, company),
           {},
           {},
           {},
           {}};
    y.scope = in(y.ids);
    const Thresholds th = thresholds(conn, year);
    y.nd_note = "$100,000 next-day deposit rule: the tax built up since the last deposit reached "
                "$" +
                grouped(th.next_day) +
                ", so it is due the next business day, and you are a semiweekly depositor from "
                "now on (change it in Company Setup > Taxes).";
    Chain chain(conn, company);
    bool semi = chain.status(year);
    y.triggers = chain.triggers(year, th.next_day);
    // Stays empty for an employer that is semiweekly from January, as only a monthly depositor
    // changes schedule during the year. The triggers are in date order, so the first one is the
    // day of the change.
    std::optional<Trigger> monthly_trigger;
    if (!semi && !y.triggers.empty())
        monthly_trigger = y.triggers.front();
    const bool by_check = db::column_text(company, "taxpay_method_irs") == "check";

    for (int q = 1; q <= 4; ++q) {
        const auto [qs_d, qe_d] = dates::quarter_bounds(year, q);
        const std::string qs = dates::iso(qs_d), qe = dates::iso(qe_d);
        const prior::Liability prev =
            q == 1 ? prior::employer_quarter_liability(conn, company, year - 1, 4)
                   : prior::employer_quarter_liability(conn, company, year, q - 1);
        const Sums quarter = y.sums(qs, qe);
        const double cur = quarter.q941();
        // A day that reached the next-day amount rules out paying with the return, however small
        // the previous quarter was.
        const bool big = std::any_of(y.triggers.begin(), y.triggers.end(), [&](const Trigger& t) {
            return qs <= t.payday && t.payday <= qe;
        });
        const bool prev_small = prev.known && prev.amount < th.pay_with_return;
        // The quarter's own total counts only once the quarter is over, because until then it can
        // still grow past the limit.
        const bool small = !big && (prev_small || (qe_d < y.today && cur < th.pay_with_return));
        // The return is due the last day of the month after the quarter.
        const Date ret_due = q < 4
                                 ? Date(std::chrono::year{year} /
                                        std::chrono::month{unsigned(3 * q + 1)} / std::chrono::last)
                                 : on(year + 1, 1, 31);
        // Tested before the schedules, so a small quarter gives one item and no deposits for
        // monthly and semiweekly depositors alike.
        if (by_check && small) {
            const std::string reason =
                prev_small
                    ? "the previous quarter's tax was under $" + grouped(th.pay_with_return)
                    : "the quarter is over and its tax was under $" + grouped(th.pay_with_return);
            y.add("941", "irs", fmt::format("{}-Q{}", year, q),
                  fmt::format("Q{} {} (pay with Form 941)", q, year), qs_d, qe_d, ret_due, cur,
                  {"You may pay this with Form 941 instead of depositing, because " + reason +
                   " and no day reached $" + grouped(th.next_day) +
                   " (Form 941 instructions, $2,500 rule)."},
                  true);
            continue;
        }
        if (semi) {
            y.semi_items(y.paydays(qs, qe));
            continue;
        }
        for (int m = 3 * q - 2; m <= 3 * q; ++m) {
            const auto [ms_d, me_d] = dates::month_bounds(year, m);
            const std::string ms = dates::iso(ms_d), me = dates::iso(me_d);
            // The month of the change is split. With a trigger on 2025-05-16, April stays a
            // monthly item, the -nd item covers May 1 to 16, and semi_items takes the paydays from
            // May 17 to June 30. Setting semi puts the later quarters on paydays too, and the
            // break keeps June from being added a second time.
            if (monthly_trigger && ms <= monthly_trigger->payday && monthly_trigger->payday <= me) {
                const std::string dd = monthly_trigger->payday;
                const Date dd_d = dates::parse_date(dd);
                y.add("941", "irs", fmt::format("{}-{:02d}-nd", year, m),
                      fmt::format("{} {} through {} (next-day rule)", MONTHS[m - 1], year, dd),
                      ms_d, dd_d, add_business_days(dd_d, 1, y.extra), y.sums(ms, dd).q941(),
                      {y.nd_note});
                semi = true;
                y.semi_items(y.paydays(dates::iso(dd_d + days{1}), qe));
                break;
            }
            const Date due = m == 12 ? on(year + 1, 1, 15) : on(year, unsigned(m + 1), 15);
            y.add("941", "irs", fmt::format("{}-{:02d}", year, m),
                  fmt::format("{} {}", MONTHS[m - 1], year), ms_d, me_d, due,
                  y.sums(ms, me).q941());
        }
    }

    // Michigan UIA: the quarter's taxable wages at the year's rate, else the paychecks' own.
    const int uia_day = due_day(details, "uia_due_day", 25);
    const double rate = db::suta_rate_for(conn, company, db::Value{std::int64_t{year}});
    for (int q = 1; q <= 4; ++q) {
        const auto [qs_d, qe_d] = dates::quarter_bounds(year, q);
        const std::string qs = dates::iso(qs_d), qe = dates::iso(qe_d);
        db::Params p = y.scope.params;
        p.emplace_back(qs);
        p.emplace_back(qe);
        const auto row = conn.query_one(
            "SELECT COALESCE(SUM(pl.suta_wages),0) AS w FROM pay_lines pl JOIN payroll_runs r ON "
            "r.id=pl.run_id WHERE r.company_id " +
                y.scope.sql + " AND r.status='final' AND r.pay_date BETWEEN ? AND ?",
            p);
        const double wages = row ? row->real("w") : 0.0;
        // Wages times rate, not the sum of the paychecks' tax, so the amount follows the year's
        // rate even where a paycheck used another: 9500.00 at 0.027 gives 256.50. Only a quarter
        // without taxable wages takes the paychecks' sum.
        const double amount =
            wages != 0.0 ? rounding::r2(rounding::r2(wages) * rate) : y.sums(qs, qe).uia;
        // 3 * q + 1 is the month after the quarter, April, July or October; Q4 goes to January of
        // the next year. uia_day is at most 28, so the date exists.
        const Date due = q == 4 ? on(year + 1, 1, unsigned(uia_day))
                                : on(year, unsigned(3 * q + 1), unsigned(uia_day));
        y.add("uia", "uia", fmt::format("{}-Q{}", year, q), fmt::format("Q{} {}", q, year), qs_d,
              qe_d, due, amount,
              {"File the quarterly wage/tax report in MiUI too (paper reports aren't accepted)."});
    }

    // Paydays of one semiweekly period can share due date, agency and kind. The stable sort leaves
    // them in the order they were added, which is by payday.
    std::stable_sort(y.out.begin(), y.out.end(), [](const Obligation& a, const Obligation& b) {
        return std::tie(a.due_date, a.agency, a.kind) < std::tie(b.due_date, b.agency, b.kind);
    });
    // out is a member and not a local variable, so without the move the list would be copied on
    // return.
    return std::move(y.out);
}

} // namespace tw::taxpay
