// The tax returns and information returns the employer must file, period by period, with the
// agency each goes to and the day it is due, and the employer's own marks of the ones filed.
// Paying the taxes is the tax payments' business (taxpay/taxpay.hpp); this is filing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::filings {

// One kind of return: its key, its words and the agency it goes to.
struct Form {
    std::string key;
    std::string label;
    std::string agency;
};
// The ten kinds of return, in the order they are gathered.
extern const std::vector<Form> FORMS;
// The kind of return with that key, or none.
const Form* form_of(std::string_view key);

// Form 941's due day of each quarter, (month, day); the fourth quarter's falls in the next year.
extern const std::array<std::pair<int, int>, 4> QDUE;

// The worksheet report a return is filled from: the report's key ("941", "940", "w2", "mi5080",
// "mi5081" or "uia1028") and its period; 0 and empty where they don't apply.
struct Link {
    std::string kind;
    int year = 0;
    int quarter = 0;
    int month = 0;
    std::string period; // "month" or "quarter" for Form 5080
};

// One return due.
struct Item {
    std::string form;
    std::string period_key; // "2025-Q1", "2025-01" or "2025"
    std::string label;
    std::string agency;
    std::string period_label;
    std::string due_date;                 // YYYY-MM-DD, already a business day
    std::string status;                   // "filed", "overdue", "due_soon" or "upcoming"
    std::string filed_date, confirmation; // from the filing mark; empty without one
    std::optional<Link> link;
};

// One filing mark (a row of `filings`).
struct Filing {
    std::int64_t id = 0;
    std::int64_t company_id = 0;
    std::string form, period_key, filed_date, confirmation, note, created_at;
};

// The day the company first had payroll: its first finished payroll that is not the old
// program's checks, or the first day of its earliest quarter of pay before this program,
// whichever is earlier; none with neither.
std::optional<dates::Date> start(db::Connection& conn, const db::Row& company);

// The companies whose marks are the company's: every company of its EIN (one employer files one
// return), the company among them, or alone.
std::vector<std::int64_t> employer_ids(db::Connection& conn, std::int64_t company_id);

// Every filing mark of the company's employer (every company of its EIN), by (form key, period
// key): the company's own where two marked one return.
using Marks = std::map<std::pair<std::string, std::string>, Filing>;
Marks filed(db::Connection& conn, std::int64_t company_id);

// The date moved to a business day of the tax calendar (itself when it is one).
dates::Date due(dates::Date d, std::string_view extra = "");

// The days `year`'s yearly returns are due, each moved past a weekend or legal holiday (and the
// agency details' extra closed days, `extra`): the one source of every such date a page, PDF,
// report or message states.
struct YearEndDue {
    dates::Date w2;       // Forms W-2 to the employees and W-2/W-3 to SSA: January 31
    dates::Date mi_w2;    // the Michigan W-2s to Treasury: January 31
    dates::Date nec_1099; // Forms 1099-NEC to the contractors and the IRS: January 31
    dates::Date form_940; // January 31
    dates::Date mi_5081;  // February 28
};
YearEndDue year_end_due(int year, std::string_view extra = "");
// The same on the company's agency details.
YearEndDue year_end_due(db::Connection& conn, int year);

// The returns of last year and this year that are due or soon will be: each from `horizon_days`
// before its period ends until `back_days` after its due date, unfiled ones first, then by due
// date and form key. Nothing before the company first had payroll, and no quarter's return of a
// quarter the earlier provider paid (taxpay::own_periods_from). Reads only.
inline constexpr int RETURNS_AHEAD_DAYS = 45, RETURNS_BACK_DAYS = 400;
std::vector<Item> returns(db::Connection& conn, const db::Row& company, dates::Date today,
                          int horizon_days = RETURNS_AHEAD_DAYS, int back_days = RETURNS_BACK_DAYS);

// What is due for `year`'s year end: every return whose period ends with the year (its last
// quarter, its December and the yearly ones), each with its due date moved to a business day
// and its status, filed ones too, unfiled first, then by due date. Nothing when the company had
// no payroll by the year's end. Reads only.
std::vector<Item> year_end(db::Connection& conn, const db::Row& company, int year,
                           dates::Date today);
// The same on the marks read already (`filed`): a page asking several of these reads them once.
std::vector<Item> year_end(db::Connection& conn, const db::Row& company, int year,
                           dates::Date today, const Marks& marks);

// Every return of `year` the Returns page can list, whatever today's windows, with its words,
// due date and status, as `returns` makes each: what a return marked filed is shown as. Reads
// only.
std::vector<Item> of_year(db::Connection& conn, const db::Row& company, int year,
                          dates::Date today);

// Marks the return filed on `filed_date` (any ISO 8601 form, stored as YYYY-MM-DD), replacing
// an earlier mark of it, and commits. tw::UserError "Unknown return." or "Filed date must be a
// date." and nothing written.
void mark_filed(db::Connection& conn, std::int64_t company_id, std::string_view form,
                std::string_view period_key, std::string_view filed_date,
                std::string_view confirmation = "", std::string_view note = "");

// Takes the mark back, if there is one, and commits; answers whether there was one.
bool unmark(db::Connection& conn, std::int64_t company_id, std::string_view form,
            std::string_view period_key);

// The returns not filed yet, as the Dashboard lists them (default windows).
std::vector<Item> pending(db::Connection& conn, const db::Row& company, dates::Date today);
std::vector<Item> pending(db::Connection& conn, const db::Row& company, dates::Date today,
                          const Marks& marks);

// The (year, quarter) the Dashboard's Form 941 ("941") or UIA ("uia") worksheet link opens:
// the quarter just ended while its return is unfiled and at most 31 days late, else this one.
std::pair<int, int> report_quarter(db::Connection& conn, const db::Row& company, dates::Date today,
                                   std::string_view form = "941");
std::pair<int, int> report_quarter(db::Connection& conn, const db::Row& company, dates::Date today,
                                   std::string_view form, const Marks& marks);

// The sample company's marks.
inline constexpr std::string_view SAMPLE = "SAMPLE";
inline constexpr std::string_view SAMPLE_NOTE = "Sample - not real (demo company)";
// The setting holding the day the demo company was last settled.
std::string settled_key(std::int64_t company_id);

// For the demo company only: logs its tax payments of last year and this year due by `today`
// as paid on their due dates, marks its returns due by `today` filed on theirs (each with the
// sample marks) and keeps today as its settling day. One company is settled by one request at
// a time, so two pages opened at once log each payment once.
void settle_demo(db::Connection& conn, const db::Row& company, dates::Date today);

} // namespace tw::filings
