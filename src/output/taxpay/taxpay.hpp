// The federal deposit rules that decide a Form 941 quarter's Part 2 (IRS Pub. 15, section 11):
// the $100,000 next-day rule, the lookback period and whether a year is semiweekly throughout.
// They only read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "engine/prior/prior.hpp"
#include "output/figures/scope.hpp"
#include "output/taxpay/ledger.hpp"
#include "store/db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::taxpay {

// ---- The employer's companies and its finished pay ----

// The ids figured and filed together with the company: every non-demo company of its EIN, by
// id; the company alone when it is the demo company or has no valid EIN.
std::vector<std::int64_t> gids(db::Connection& conn, const db::Row& company);

// "IN (?,?)" with one "?" per id and the ids to bind, in their order; no ids give "IN ()",
// which matches nothing.
reports::InScope in(const std::vector<std::int64_t>& company_ids);
reports::InScope in(std::int64_t company_id);

// The select list of `sums`, word for word as the statement uses it.
extern const char* const P941;

// The tax of finished payrolls between two pay dates, each part summed over the lines and then
// rounded to the cent.
struct Sums {
    double ss = 0;       // both shares of social security
    double medicare = 0; // both shares of Medicare and the additional Medicare withheld
    double fitw = 0;     // federal income tax withheld
    double mi = 0;       // Michigan income tax withheld
    double uia = 0;      // Michigan unemployment tax
    double futa = 0;     // federal unemployment tax
    // The Form 941 tax: social security, Medicare and income tax, to the cent.
    double q941() const;
};
// Each part to the cent.
Sums rounded(Sums s);
// Every finished payroll (any run type) of the companies paid from `start` to `end`, both
// included; all parts 0 without one.
Sums sums(db::Connection& conn, const std::vector<std::int64_t>& company_ids, dates::Date start,
          dates::Date end);
// The same for YYYY-MM-DD texts; std::invalid_argument naming any other text.
Sums sums(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
          std::string_view start, std::string_view end);

// Whether a finished payroll of the companies has a pay date before `date` (YYYY-MM-DD).
bool has_pay_before(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                    std::string_view date);

// ---- Deposit rules ----

// The deposit amounts of a year's tax table (the one in force on December 31), in dollars; a
// table without one, or no table at all, gives the amount the IRS sets.
struct Thresholds {
    double lookback_monthly = 50000; // a lookback total over it makes the year semiweekly
    double next_day = 100000;        // the $100,000 next-day rule
    double pay_with_return = 2500;   // a quarter's tax under it may go with Form 941
    double futa_deposit = 500;       // FUTA owed over it is deposited
};
// Never fails on account of the tax table; a database failure passes on.
Thresholds thresholds(db::Connection& conn, int year);

// The last day of month m (1 to 12) of year y, and the month after it; std::invalid_argument
// for another month.
dates::Date month_end(int y, int m);
std::pair<int, int> next_month(int y, int m);

// A deposit period, both days included.
struct Period {
    dates::Date first, last;
    bool operator==(const Period&) const = default;
};
// The deposit period of a payday: its month for a monthly depositor; Wednesday to Friday or
// Saturday to Tuesday for a semiweekly one, cut at the calendar quarter, so a span that crosses
// a quarter's end is two periods.
Period deposit_period(dates::Date payday, bool semiweekly);

// The semiweekly deposit period a payday falls in: Wednesday to Friday, or Saturday to Tuesday,
// cut at a quarter's end; answered as the period's last day then the quarter ("2026-03-13#1").
std::string semiweekly_period(const std::string& payday);

// A payday on which the Form 941 tax built up within a deposit period (or since the last
// next-day deposit) reached the next-day threshold.
struct Trigger {
    std::string payday; // ISO date
    double amount = 0;  // the tax built up, due the next business day
    std::string since;  // the first payday in that amount
};

// The paydays of `year` on which the next-day rule applied, over every company of the EIN, in
// pay-date order. `threshold` empty means the year's table amount (100,000 when absent). The
// year starts on its own schedule (is_semiweekly_for_year); a monthly depositor counts as
// semiweekly from the first trigger on.
std::vector<Trigger> next_day_triggers(db::Connection& conn, const db::Row& company, int year,
                                       std::optional<double> threshold = {});

// Whether the next-day rule applied on any payday from `first` to `last` (YYYY-MM-DD, both
// included), reading the triggers of every year between. The company is its record or its id;
// an id that names no company throws std::out_of_range, a text that isn't a date
// std::invalid_argument.
bool had_next_day_trigger(db::Connection& conn, const db::Row& company, std::string_view first,
                          std::string_view last, std::optional<double> threshold = {});
bool had_next_day_trigger(db::Connection& conn, std::int64_t company_id, std::string_view first,
                          std::string_view last, std::optional<double> threshold = {});

struct Lookback {
    int year = 0;
    double total = 0;
    double threshold = 0;
    std::string start, end;
};
// Present only when the company says monthly (or nothing) and the employer's Form 941 tax of
// July 1 two years before to June 30 of the year before (finished payrolls and pay before the
// program) is fully known and over the table's lookback amount (50,000 when absent). Never
// fails: a failure reads as no record.
std::optional<Lookback> lookback_semiweekly(db::Connection& conn, const db::Row& company,
                                            int year) noexcept;

// Semiweekly for all of `year`: by the setting, by the lookback, or by a next-day deposit of the
// year before when the employer paid anyone before January 1. `threshold` is the next-day
// amount of the year before (its table's by default). The years before are worked forward in
// one pass, from the first year that the setting, the lookback or the first payroll settles.
// A monthly answer is only as good as the lookback's figures: see lookback_known.
bool is_semiweekly_for_year(db::Connection& conn, const db::Row& company, int year,
                            std::optional<double> threshold = {});

// Whether the company's deposit schedule setting said semiweekly on any day of quarter `q` of
// `year`: a setting changed after the quarter's Form 941 was marked filed leaves it as filed.
bool setting_semiweekly_in(db::Connection& conn, const db::Row& company, int year, int q);
// The schedule the setting held last in the quarter ("monthly", "semiweekly").
std::string setting_in(db::Connection& conn, const db::Row& company, int year, int q);

// One period of a year's Michigan withholding returns: a month, a quarter, or the year (from the
// first quarter an annual frequency holds) paid with Form 5081.
struct MiPeriod {
    std::string frequency; // "monthly", "quarterly" or "annual"
    int n = 0;             // the month (1 to 12) or quarter (1 to 4); 0 for the year
    std::string key;       // "2026-03", "2026-Q1", "2026"
    dates::Date first, last;
};
// The Michigan withholding periods of `year` in date order, each quarter by the filing frequency
// the setting held on its first day: a frequency changed after a Form 5080 was marked filed
// leaves the quarters up to that return's as they were filed.
std::vector<MiPeriod> mi_periods(db::Connection& conn, const db::Row& company, int year);

// Whether the lookback period of `year` is fully known for every company of the employer (pay
// before the program entered, or none to enter), so a monthly answer of the test can be trusted.
// Never fails: a failure reads as not known.
bool lookback_known(db::Connection& conn, const db::Row& company, int year) noexcept;

// The deposit rules above for one employer, worked from one read of its finished payrolls (the
// ledger, each payroll's sums kept while its lines stand) and of its pay before the program:
// what a view asks of them several times, by several years and quarters, is read once. The
// free functions above are each one question to a Schedule of their own. Reads only; holds the
// connection and the company record, which must outlive it. `today` is the company's day
// (default its clock): while no payroll is finished in this program, its year stands for the
// first one's in the pay before the program.
class Schedule {
public:
    Schedule(db::Connection& conn, const db::Row& company, std::optional<dates::Date> today = {});

    // is_semiweekly_for_year, next_day_triggers, lookback_semiweekly and lookback_known.
    bool semiweekly(int year, std::optional<double> threshold = {});
    std::vector<Trigger> triggers(int year, std::optional<double> threshold = {});
    std::optional<Lookback> lookback_semiweekly(int year) noexcept;
    bool lookback_known(int year) noexcept;
    // prior::employer_quarter_liability.
    prior::Liability employer_quarter_liability(int year, int quarter);
    // Deposits of kind "941" or "940" entered for one quarter, added over the companies
    // (prior::deposits_before).
    double deposits_before(int year, int quarter, const std::string& kind);
    // thresholds(conn, year), read once a year.
    Thresholds thresholds(int year);
    // The data of the year's tax table (the one in force on December 31), read once a year and
    // shared, not copied; null when there is none. A database failure passes on.
    const nlohmann::ordered_json* table(int year);
    // The Form 941 tax of each payday from `first` to `last` (both included) that has pay lines,
    // in date order, leaving out the payroll `skip`.
    std::vector<std::pair<std::string, double>>
    paydays_941(const std::string& first, const std::string& last, std::int64_t skip = 0);

    const std::vector<std::int64_t>& ids() const { return ids_; }
    // The employer's finished payrolls, read at the first question that needs them.
    const Ledger& ledger();
    // The employer's finished payrolls paid from `first` to `last` (YYYY-MM-DD, both included),
    // in the ledger's order: the years asked about are read, not the whole history. The range
    // holds until the next question.
    std::pair<std::vector<Payroll>::const_iterator, std::vector<Payroll>::const_iterator>
    paid(const std::string& first, const std::string& last);
    // Whether any finished payroll of the employer is an old-program one.
    bool any_imported();
    // The pay date of the employer's first finished payroll of this program (not an old
    // program's) that has a date.
    std::optional<dates::Date> first_own_day();
    db::Connection& conn() const { return conn_; }
    const db::Row& company() const { return company_; }

    // The Form 941 tax of each payday of `year`, when the caller has added it up already.
    void preload(int year, std::vector<std::pair<std::string, double>> days);

private:
    const db::Rows& group();
    // The first pay dates of the employer's finished payrolls: of all, and of each company's own
    // (not an old program's), read in one statement through the index of pay dates.
    struct Firsts {
        std::optional<std::string> any;
        std::map<std::int64_t, std::string> own;
    };
    // What the payments owed to an earlier provider ask of the whole history: whether an old
    // program's payroll is among it, and the first pay date of the program's own that is not
    // empty.
    struct Earlier {
        bool imported = false;
        std::optional<std::string> own_dated;
    };
    const Firsts& firsts();
    const Earlier& earlier();
    // Reads the payrolls of years `first` to `last` into the span, beside what it holds.
    void read_years(int first, int last);
    const prior::QuarterBook& book(std::int64_t company_id);
    prior::Liability quarter_liability(const db::Row& company, int year, int quarter);
    prior::Liability lookback(const db::Row& company, int year);
    bool paid_before(int year);
    std::vector<std::pair<std::string, double>> days_of(int year);
    // The days the triggers of `year` count: preloaded, or read from the ledger.
    std::vector<std::pair<std::string, double>> year_days(int year);
    // Whether the paydays of `year` could reach `limit` within one deposit period at all.
    bool may_trigger(int year, double limit);
    std::vector<Trigger> work_triggers(int year, double limit);
    // The deposit schedule setting as it stood on January 1 of the year, read once a year.
    const std::string& setting_of(int year);
    // The day given, else the company's clock, read once.
    dates::Date day();

    db::Connection& conn_;
    const db::Row& company_;
    std::optional<dates::Date> today_;
    std::vector<std::int64_t> ids_;
    std::optional<Ledger> ledger_;
    // The payrolls of the years span_years_ (first and last), while the whole ledger is unread.
    std::vector<Payroll> span_;
    std::optional<std::pair<int, int>> span_years_;
    std::optional<Firsts> firsts_;
    std::optional<Earlier> earlier_;
    std::optional<db::Rows> group_;
    std::map<std::int64_t, prior::QuarterBook> books_;
    std::map<int, Thresholds> thresholds_;
    std::map<int, std::string> settings_;
    std::map<int, std::shared_ptr<const taxtables::ParsedTable>> tables_; // null: no table
    std::map<int, std::optional<Lookback>> lookbacks_;
    std::map<int, bool> status_; // at the tables' amounts
    std::map<std::pair<int, double>, std::vector<Trigger>> triggers_;
    std::map<int, std::vector<std::pair<std::string, double>>> days_;
};

} // namespace tw::taxpay

#include <nlohmann/json.hpp>

namespace tw::taxpay {
// A number of the tax table's `block`, or `fallback` when the table has none there (of the
// stored document or of a copy, read where it is).
template <class Json>
double table_number(const Json& data, const char* block, const char* key, double fallback) {
    if (!data.is_object() || !data.contains(block) || !data[block].is_object())
        return fallback;
    const auto& b = data[block];
    if (!b.contains(key) || !b[key].is_number())
        return fallback;
    return b[key].template get<double>();
}
} // namespace tw::taxpay

// ---- Agency details, the tax agencies' business days and the year's obligations ----
// The agency details (facts and their tables) come from taxes/taxpay/facts.hpp, included here
// for the reports that read them.

#include <map>
#include <string_view>
#include <utility>

#include "core/dates.hpp"
#include "output/taxpay/obligation.hpp"
#include "taxes/taxpay/calendar.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::taxpay {

// A due day of the month read from the details for a date of any month: a whole number from 1
// to 31 (the caller takes a short month's last day for a later one), else `fallback` (an empty
// or missing detail, text that isn't a whole number, a day outside 1..31).
int month_due_day(const std::map<std::string, std::string>& f, const std::string& key,
                  int fallback);

// The first day a period may be this program's: its first payroll's pay date, else, before one,
// the day after the last payday of pay before it (today at the latest). A quarter that ends
// earlier holds pay before this program and none of the program's own: the earlier provider
// files its returns and pays them. None with neither.
std::optional<dates::Date> own_periods_from(const std::optional<dates::Date>& first_own,
                                            const std::optional<dates::Date>& earlier_last,
                                            dates::Date today);

// Every tax payment the employer owes for `year`, from finished payrolls by pay date over every
// company of its EIN, settled against the payment log and sorted by due date (then agency and
// kind, keeping their order of making):
// - Form 941 by the company's deposit schedule: by month, by payday for a semiweekly depositor,
//   split at the first payday the next-day rule caught, or the whole quarter with the return
//   under the $2,500 rule for a company paying the IRS by check (`today`, default the
//   computer's date, decides which quarters are over);
// - Form 940 once the FUTA carried from earlier quarters is over the deposit threshold, and the
//   rest with the fourth quarter;
// - Michigan withholding by the company's filing frequency; city tax per month and city when
//   the company withholds it; Michigan UIA per quarter.
// Each has its due date moved to a business day, its payment method and its send-by date. `f`
// is facts(conn) when the caller holds it. Reads only.
std::vector<Obligation> obligations(db::Connection& conn, const db::Row& company, int year,
                                    std::optional<dates::Date> today = {},
                                    const std::map<std::string, std::string>* f = nullptr);
// What a payment that counts the earlier provider's checks (earlier_checks) says of them,
// wherever it is shown: how much of it they are and where what that provider paid is recorded
// (the page of company totals before Tallyworth, for a tax whose return reads it there); empty
// for a payment of none.
std::string earlier_checks_words(const Obligation& o);
// Whether the words above name the page of company totals before Tallyworth, which the page
// showing them links.
bool earlier_paid_recorded_before(const Obligation& o);
// The same from a Schedule the caller holds, so that several years' obligations of one view
// read the employer's pay once.
std::vector<Obligation> obligations(Schedule& schedule, int year,
                                    std::optional<dates::Date> today = {},
                                    const std::map<std::string, std::string>* f = nullptr);

} // namespace tw::taxpay
