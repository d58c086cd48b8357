// Pay before this program: an employee's wages and taxes of a year paid by an earlier payroll
// system, kept by quarter or by month; how they are read from a form, completed, checked, saved
// and capped at the year's wage bases, together with the year's old-program checks in pay-date
// order; and the shape through which they are read beside the checks of old-program payrolls.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "engine/prior/imported.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"

namespace tw::prior {

// One box a user types: its key (a column of prior_wages), label and help ("" for none).
struct Input {
    std::string_view key;
    std::string_view label;
    std::string_view help;
};

// clang-format off
inline constexpr std::array<Input, 26> INPUTS{{
    {"gross", "Gross wages paid", "Total pay before any deductions or taxes (W-2 box 1 before pre-tax deductions)."},
    {"ded_401k", "401(k) / retirement deferrals", "Pre-tax retirement deductions. Blank = 0."},
    {"ded_403b", "403(b) deferrals", "Pre-tax 403(b) deductions. Blank = 0."},
    {"ded_simple", "SIMPLE IRA deferrals", "SIMPLE IRA salary deferrals. Blank = 0."},
    {"ded_roth401k", "Roth 401(k) contributions", "Roth 401(k). Blank = 0."},
    {"ded_roth403b", "Roth 403(b) contributions", "Roth 403(b). Blank = 0."},
    {"ded_hsa", "HSA employee contributions", "Employee HSA (pre-tax). Blank = 0."},
    {"er_hsa", "HSA employer contributions", "Employer HSA contributions. Blank = 0."},
    {"ded_125", "Section 125 (cafeteria) deductions", "Pre-tax health/cafeteria deductions. Blank = 0."},
    {"ded_post", "Other after-tax deductions", "Taken from net pay and named by no box above (union dues, a loan repayment). They lower take-home pay, not wages. Blank = 0."},
    {"fit_wages", "Federal taxable wages", "Blank = gross minus 401(k), 403(b), SIMPLE IRA, Section 125 and HSA."},
    {"fit", "Federal income tax withheld", ""},
    {"ss_wages", "Social security wages", "Blank = gross minus Section 125 and HSA."},
    {"ss", "Social security tax withheld", ""},
    {"med_wages", "Medicare wages", "Blank = gross minus Section 125 and HSA."},
    {"medicare", "Medicare tax withheld (regular 1.45%)", ""},
    {"addl_medicare", "Additional Medicare tax withheld (0.9%)", "Only on wages over $200,000. Blank = 0."},
    {"state_wages", "Michigan taxable wages", "Blank = federal taxable wages."},
    {"mi_tax", "Michigan income tax withheld", ""},
    {"city_wages", "City taxable wages", "Only if you withheld city income tax. Blank beside city tax or a city = gross minus Section 125 and HSA."},
    {"city_tax", "City income tax withheld", "Blank = 0."},
    {"futa_subject", "Wages subject to FUTA and Michigan UIA", "Blank = gross minus Section 125 and HSA. Tallyworth applies the $7,000 FUTA and $9,000/$9,500 UIA limits for you."},
    {"ot_premium", "Qualified overtime premium (W-2 box 12 TT)", "The half-time part of overtime pay. Blank = 0."},
    {"ss_tips", "Social security tips (W-2 box 7)", "Tips reported to you that are part of the social security wages above. Blank = the cash and charged tips, up to those wages."},
    {"tips_cash", "Cash tips kept (W-2 box 12 TP)", "Cash tips the employee reported to you and kept, part of gross wages: never paid in the checks. Blank = 0."},
    {"tips_charged", "Charged tips paid in the checks (W-2 box 12 TP)", "Card and charged tips you paid the employee in the checks, part of gross wages and of take-home pay. Blank = 0."},
}};
// clang-format on

// The label of the box of `key` among INPUTS, or `key` itself when none is.
std::string box_label(std::string_view key);

// The keys of INPUTS in their order: the store's list itself (checked equal at compile time).
inline constexpr const std::array<std::string_view, 26>& INPUT_KEYS = db::PRIOR_INPUTS;

// The amount columns pay before this program keeps; every year-to-date and wage-limit field is
// among them.
inline constexpr const std::array<std::string_view, 34>& STORED = db::PRIOR_STORED;

// Form 941 liability of pay-before rows, as one SQL aggregate.
inline constexpr const char* LIAB =
    "COALESCE(SUM(fit + ss + er_ss + medicare + er_medicare + addl_medicare),0)";

// One period's figures: the typed amounts (a blank box is absent) and three texts.
struct Period {
    std::map<std::string, double> amounts;
    std::string city_name;
    std::string through_date;
    std::string note;
};

// ---- Reading, completing, checking ----

// Every amount of pay before this program (a box, an upload's cell, a company quarter, a
// Michigan period) is below this: far above any year's pay or quarter's tax of a small employer,
// and small enough that sums of many boxes stay exact to the cent.
inline constexpr double MAX_AMOUNT = 1'000'000'000.0;
// The largest such amount kept, in cents, as the refusals name it.
inline constexpr double LARGEST_BEFORE = 999'999'999.99;
// "<label> can't be more than $999,999,999.99".
std::string too_large(std::string_view label);

// One typed amount: blank (or only "$" and commas) gives nothing; otherwise read as every box of
// dollars is (cents::read_box), 0 to LARGEST_BEFORE without a sign ("2.675", "+500" and "-0"
// are refused, never rounded or saved). A refused box appends its sentence to `errors`.
std::optional<double> num(std::optional<std::string_view> raw, std::string_view label,
                          std::vector<std::string>& errors);

// The submitted texts of a form by field name (absent field: not in the map).
using Form = std::map<std::string, std::string>;
// A box of a period refused: its key (of INPUTS) and the sentence beside it.
struct Refusal {
    std::string_view key;
    std::string sentence;
};
// One period's boxes read under `prefix` + key: the period, or nothing when every amount is blank
// or zero; and the refusals in box order.
std::pair<std::optional<Period>, std::vector<Refusal>>
parse_quarter(const Form& form, const std::string& prefix = "");

// The refusal of a typed "Last payday in the quarter" that is not a YYYY-MM-DD date from `first`
// to `last` (a blank counts as `last`), or nothing when it may be saved.
std::optional<std::string> through_refusal(std::string_view typed, dates::Date first,
                                           dates::Date last);

// A copy with every input key set and suta_subject equal to futa_subject: the one completing of
// a period's blank boxes, typed, uploaded or kept as a past payroll's check. Blank taxable wages
// are figured from gross and the pre-tax deductions; blank city wages so too beside a city tax
// or a city name (gross less Section 125 and HSA, as the program's paychecks figure them); blank
// social security tips are the cash and charged tips up to the social security wages; other
// blanks are 0.
Period fill_defaults(const Period& v);

// Plain-language warnings on figures that look wrong (advice, never a refusal). Reads gross,
// fit_wages, ss_wages, ss, med_wages and medicare, and the income taxes beside their wages
// (taxes_over_wages); absent counts 0.
std::vector<std::string> check(const std::map<std::string, double>& v);

// A tax and the wages it is figured on, by their keys of INPUTS.
struct Withheld {
    std::string_view tax;
    std::string_view wages;
    std::string_view whose; // "federal", "Michigan" or "city", as a sentence names the wages
};
// The income taxes of a completed period more than the wages they are figured on (federal,
// Michigan, city, in that order; absent counts 0): an amount misread or in the wrong box, and a
// W-2 no agency accepts. check() says each; an upload's plan says it of each quarter.
std::vector<Withheld> taxes_over_wages(const std::map<std::string, double>& v);

// What a period paid the employee: gross less the taxes withheld (db::PRIOR_TAXES), the
// deductions (db::PRIOR_DEDUCTIONS) and the cash tips kept; absent amounts count 0.
double take_home(const std::map<std::string, double>& amounts);

// A completed period's figure that can't be kept, by the key of the box it belongs beside: tips
// above the wages they are part of, and city wages or tax with no city to carry them to the W-2;
// in box order, none when it may be saved.
std::vector<Refusal> refusals(const Period& filled);
inline constexpr const char* CITY_NEEDED =
    "Type the city this city tax was withheld for in the City box: the W-2 names the city beside "
    "its wages and tax";

// The employee's rows (every company), of one year when `year` is given and not 0, ordered by
// year, quarter and month.
db::Rows rows(db::Connection& conn, std::int64_t employee_id, std::optional<int> year = {});
// The same rows of the year with social security wages as typed, before any wage-base cap.
db::Rows entered_rows(db::Connection& conn, std::int64_t employee_id, int year);

// ---- Query shape and the years ----

// A parenthesised sub-query, to be aliased `p`, shaped like prior_wages (id, company_id,
// employee_id, year, quarter, month, through_date, the STORED amounts): every pay-before row and
// every check of a finished old-program payroll, the latter with its line id negated.
const std::string& earlier_sql();

// The quarters of `year` in which the companies' pay before this program holds `column` (one of
// STORED; std::invalid_argument for another name) typed for the quarter as a whole: one row for
// the quarter, or a total spread over its months by calendar days. Those months' shares are
// figured, not known, so a month of such a quarter is compared only as part of the quarter.
std::set<int> quarters_typed_whole(db::Connection& conn,
                                   const std::vector<std::int64_t>& company_ids, int year,
                                   std::string_view column);

// The pay date of the company's first payroll finished in this program (old-program payrolls
// not counted), or nothing.
std::optional<std::string> first_app_pay_date(db::Connection& conn, std::int64_t company_id);

// The years a pay-before page accepts: a calendar date must exist for every day of them.
inline constexpr int MIN_YEAR = 1900;
inline constexpr int MAX_YEAR = 2999;

// ---- Saving ----
// Each saver is one db::Transaction on the caller's connection: a savepoint when the caller has
// one open (so several saves can commit together), else committed on return. Each refigures the
// employee's year before its commit.

// Each answers, when it changed the employee's rows of the year at all, the pay dates
// (program_paydays_from) of this program's finished paychecks of the year from the first through
// date of the rows it saved (from the first day of the quarter or year it cleared): paychecks
// figured without that earlier pay, which the page names, since they are never figured again.
// Each refuses with a UserError, saving nothing, while a payroll of the year paying the employee
// is being finalized: it pays lines figured without the earlier pay, so it is counted once final.

// Replaces (or, with no period, removes) one quarter. A quarter that already has month rows
// keeps them and takes the differences into its last months; otherwise a total whose pay spans
// two or three months is spread over them by paid days.
std::vector<std::string> save(db::Connection& conn, const db::Row& company,
                              std::int64_t employee_id, int year, int quarter,
                              const std::optional<Period>& vals);
// Replaces the employee's whole year by one row per month given (1 to 12); a month whose period
// is empty (no amount, no text) is left blank, as a month not given is.
std::vector<std::string> save_months(db::Connection& conn, const db::Row& company,
                                     std::int64_t employee_id, int year,
                                     const std::map<int, Period>& months);
// One quarter of an upload: by month when months are given (those outside the quarter ignored),
// else as a quarter total through save.
std::vector<std::string> import_period(db::Connection& conn, const db::Row& company,
                                       std::int64_t employee_id, int year, int quarter,
                                       const std::optional<Period>& vals = {},
                                       const std::map<int, Period>& months = {});

// "month" when the employee's year holds a month row, else "quarter".
std::string mode(db::Connection& conn, std::int64_t employee_id, int year);
// The year as typed laid out by month: a whole-quarter row under the month of its through date;
// rows of one month added up over STORED.
std::map<int, db::Row> month_view(db::Connection& conn, std::int64_t employee_id, int year);

// ---- Wage bases ----

// Figures the capped wages (social security, Additional Medicare, FUTA and UIA) of the
// employee's pay before this program and old-program checks of the year again from January 1,
// in pay-date order, after what this program's finished paychecks took (program_use), and
// writes them back: with the same person's records at the other companies of the EIN, whose
// earlier pay shares the bases. Runs inside the caller's transaction; never commits.
void recap_year(db::Connection& conn, const db::Row& company, std::int64_t emp_id, int year);
// The same with the year's figures already read (one read for many employees).
void recap_year(db::Connection& conn, const db::Row& company, std::int64_t emp_id, int year,
                const imported::YearBases& b);

// What this program's finished paychecks of the year (old-program checks not counted) took of
// the social security, FUTA and UIA wage bases, for the employee and every record of the same
// person at the employer: their capped wages, to cents.
struct ProgramUse {
    double ss = 0, futa = 0, uia = 0;
};
ProgramUse program_use(db::Connection& conn, const db::Row& company, std::int64_t employee_id,
                       int year);
// What earlier pay of `year` about to be saved for the employee in `quarters` (replacing what
// they hold) would over-collect once this program's finished paychecks have used the social
// security wage base: `ss_wages` of it subject to the tax and `ss` withheld on it. The base
// counts the paychecks (program_use) and the person's other earlier pay of the year first, so
// only `counted` of the wages are social security wages; `over` is what was withheld beyond
// 6.2% of those (the employer's share the same, as the earlier pay keeps it), 0 within rounding.
// Nothing is over-collected (`paychecks` 0) when the year has no such paychecks. Reads only.
struct Overlap {
    double base = 0;      // the year's social security wage base
    double paychecks = 0; // social security wages this program's paychecks took
    double others = 0;    // those of the person's other earlier pay of the year
    double counted = 0;   // of `ss_wages`, what the base leaves
    double over = 0;      // social security withheld beyond 6.2% of `counted`
};
Overlap overlap(db::Connection& conn, const db::Row& company, std::int64_t employee_id, int year,
                const std::vector<int>& quarters, double ss_wages, double ss);

// The distinct pay dates, ascending, of those paychecks from `from` (YYYY-MM-DD) to December 31.
std::vector<std::string> program_paydays_from(db::Connection& conn, const db::Row& company,
                                              std::int64_t employee_id, int year,
                                              const std::string& from);

// Caps the employee's social security, FUTA and UIA wages of the year in row order and writes
// the employer shares; with old-program checks in the year the recap of both does it. Either
// way the bases start with what this program's finished paychecks of the year took of them
// (program_use): those paychecks are never changed, so the earlier pay takes only what they
// left, and the year's totals stay within the bases. Never commits.
void refigure(db::Connection& conn, const db::Row& company, std::int64_t employee_id, int year);
// Every employee-year of the company with pay-before rows or old-program checks. Never commits.
// Refuses with YearBeingFinalized, writing nothing, while a payroll of one of those years paying
// one of those people is being finalized, as the savers do; read under the caller's write lock.
void refigure_company(db::Connection& conn, const db::Row& company);
// The refusal of refigure_company, with the year; the caller names in its own sentence what
// was changed.
class YearBeingFinalized : public UserError {
public:
    explicit YearBeingFinalized(int y)
        : UserError("A payroll of " + std::to_string(y) +
                    " is being finalized. Change the setting again once it is finished."),
          year(y) {}
    int year;
};
// Sums of the named columns over the employee's rows of the year (0 for a name not in STORED).
std::map<std::string, double> employee_year_totals(db::Connection& conn, std::int64_t employee_id,
                                                   int year,
                                                   const std::vector<std::string>& fields);
// Whether the company has pay-before rows (of the year when given and not 0); with
// `with_imported` also old-program payrolls.
bool has_any(db::Connection& conn, std::int64_t company_id, std::optional<int> year = {},
             bool with_imported = false);

// ---- Company quarters ----

// The most characters a quarter's note keeps.
inline constexpr std::size_t NOTE_LIMIT = 1000;

// The sentence refusing an amount of pay before the program named by `label` ("941 deposits
// 2025 Q3"): one that isn't finite, is below 0 or is over LARGEST_BEFORE; nothing for one that
// may be saved.
std::optional<std::string> amount_problem(double amount, std::string_view label);

using QuarterKey = std::pair<int, int>; // (year, quarter)
std::map<QuarterKey, db::Row> quarters(db::Connection& conn, std::int64_t company_id);
// Saves or (nothing entered) removes the company's quarter row. One db::Transaction: a savepoint
// inside a caller's, else committed. Refuses with a UserError, saving nothing, an amount that
// amount_problem refuses or a note over NOTE_LIMIT characters; a year outside MIN_YEAR..MAX_YEAR
// or a quarter outside 1..4 is the caller's fault (std::invalid_argument).
void save_quarter(db::Connection& conn, std::int64_t company_id, int year, int quarter,
                  std::optional<double> liability, std::optional<double> deposits_941 = 0.0,
                  std::optional<double> deposits_940 = 0.0, const std::string& note = "");
// (Form 941 liability of the company's pay-before rows of the quarter, whether any row exists).
std::pair<double, bool> employee_rows_liability(db::Connection& conn, std::int64_t company_id,
                                                int year, int quarter);
// A liability answer: the amount and whether nothing of it can be missing.
struct Liability {
    double amount = 0;
    bool known = false;
};
// The company's quarter: its finished payrolls plus the pay before the program (the company's
// own figure when typed, else the employees' rows). `today` is the company's day: while no
// payroll is finished in this program, its year stands for the year of the first one.
Liability quarter_liability(db::Connection& conn, const db::Row& company, int year, int quarter,
                            dates::Date today);

// What a company's quarter liabilities read besides its payrolls, read once for every quarter:
// the quarters typed on the pay-before page, the Form 941 tax of its pay-before rows by quarter
// and its first payroll finished in this program.
struct QuarterBook {
    struct Typed {
        std::optional<double> liability; // liability_941; none when left blank
        double deposits_941 = 0, deposits_940 = 0;
    };
    std::map<QuarterKey, Typed> typed;
    std::map<QuarterKey, std::pair<double, std::int64_t>> rows; // (liability unrounded, rows)
    std::optional<std::string> first_app_pay;                   // as first_app_pay_date
};
// The company's book; `first_app_pay` is the caller's first_app_pay_date when it has it.
QuarterBook quarter_book(db::Connection& conn, std::int64_t company_id,
                         std::optional<std::optional<std::string>> first_app_pay = {});

// The company's finished payrolls of one quarter as the caller has added them up.
struct QuarterPay {
    double finished = 0;         // Form 941 tax of every finished payroll, unrounded
    std::int64_t old_checks = 0; // lines of old-program payrolls among them
    double old_liability = 0;    // their Form 941 tax, unrounded
};
// quarter_liability from figures already read: the same answer without a read.
Liability quarter_liability(const db::Row& company, int year, int quarter, const QuarterPay& pay,
                            const QuarterBook& book, dates::Date today);
// The quarter of the employer: every company sharing the company's EIN added up, known only when
// every one is.
Liability employer_quarter_liability(db::Connection& conn, const db::Row& company, int year,
                                     int quarter, dates::Date today);
// July 1 two years before to June 30 of the year before, of this one company.
Liability lookback(db::Connection& conn, const db::Row& company, int year, dates::Date today);
// Deposits of kind "941" or "940" entered for one quarter, added over the companies.
double deposits_before(db::Connection& conn, const std::vector<std::int64_t>& company_ids, int year,
                       int quarter, const std::string& kind = "941");

// ---- Michigan withholding paid before ----

// A Michigan return period read from its key: a month "%d-%02d" (n the month) or a quarter
// "%d-Q%d" (n the quarter), the year of four digits from MIN_YEAR to MAX_YEAR.
struct PeriodKey {
    int year = 0;
    int n = 0;
    bool quarter = false;
};
// The key read strictly, or nothing for any other text.
std::optional<PeriodKey> read_period_key(std::string_view key);

std::string mi_mode(const db::Row& company);
// The key of month n (1 to 12) in mode "month", else of quarter n (1 to 4); the same keys under
// which Tax Payments logs Michigan withholding. An n outside those is std::invalid_argument.
std::string mi_key(int year, int n, const std::string& mode);
// The first and last day of the key's period; std::invalid_argument for a text that isn't one.
std::pair<dates::Date, dates::Date> key_bounds(const std::string& key);
std::map<std::string, double> mi_paid_saved(db::Connection& conn, std::int64_t company_id);
// Each entry: nothing deletes the key's row, an amount inserts or replaces it (to cents).
// One db::Transaction: a savepoint inside a caller's, else committed. Refuses with a UserError,
// saving nothing, an amount that amount_problem refuses; a key that isn't a period key is the
// caller's fault (std::invalid_argument).
void save_mi_paid(db::Connection& conn, std::int64_t company_id,
                  const std::vector<std::pair<std::string, std::optional<double>>>& values);
// (sum of the saved amounts of the keys, how many of them are saved).
std::pair<double, int> mi_paid_before(db::Connection& conn, std::int64_t company_id,
                                      const std::vector<std::string>& keys);
// The keys, in order, whose period holds earlier pay and has no amount entered (a month counts
// as entered when its quarter is, a quarter when any of its months is).
std::vector<std::string> mi_paid_missing(db::Connection& conn, const db::Row& company,
                                         const std::vector<std::string>& keys);

} // namespace tw::prior
