// The pure formulas of a self-employed owner's estimated tax: the rounding every figure goes
// through, the tax from a yearly rate schedule, the self-employment tax (Schedule SE, with the
// Additional Medicare Tax), the section 199A QBI deduction of one business (Forms 8995 and
// 8995-A, simplified), the year's totals of the owner's entries, the whole months of the year
// gone by and the four installments' due dates. Every rate and threshold comes from the tax
// table of the tax year; nothing here reads a database or keeps state.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "taxes/formulas/tax_table.hpp"

namespace tw::selfemp {

// Dollars to cents, half up on the shortest decimal text: the payroll rounding itself.
using rounding::r2;

// One figure of the tax table as the document holds it. Reading never fails: a figure that is
// missing, or is no number, fails only when a formula needs it, so a table lacking a figure the
// owner's estimate never reaches still serves.
struct Figure {
    std::string path;            // dotted, for the sentence
    bool present = false;        // the key is in the document
    std::optional<double> value; // present and a number
    // The number; TaxTableError naming the path when it is missing or no number.
    double get() const;
    // The number, or `fallback` when the key is missing; TaxTableError when it is no number.
    double get_or(double fallback) const;
};

// A map of figures by filing-status code (or other code).
struct FigureMap {
    std::string path;
    bool present = false; // the key is in the document and holds a map
    std::map<std::string, Figure, std::less<>> entries;
    // The entry for `code`, or nullptr when the map has none.
    const Figure* find(std::string_view code) const;
};

// The self-employment figures and the social security wage base of one tax table.
struct SelfEmploymentFigures {
    bool present = false; // the table has a self_employment section
    Figure ss_wage_base, se_factor, min_net_earnings, ss_rate, medicare_rate, addl_medicare_rate;
    FigureMap addl_medicare_threshold;
};

// The owners' federal estimated-tax figures of one tax table.
struct EstimatedTaxFigures {
    bool present = false; // the table has an estimated_tax section
    Figure qbi_rate;
    FigureMap qbi_threshold, qbi_phase_in;
    bool has_minimum = false; // qbi_minimum is there and not empty
    Figure minimum_deduction, minimum_qbi_at_least;
    // The year's rate schedules by filing status, and the sentence of any that can't be read.
    std::map<std::string, taxtables::Schedule, std::less<>> brackets;
    std::map<std::string, std::string, std::less<>> bad_brackets;
    std::vector<std::string> due_dates; // "MM-DD" texts; empty when the table has none

    // The schedule of `status`; TaxTableError when the table has none or it can't be read.
    const taxtables::Schedule& schedule(std::string_view status) const;
};

struct Figures {
    SelfEmploymentFigures self_employment;
    EstimatedTaxFigures estimated_tax;
};

// The figures of a tax-table document as loading gives it (the program's own figures already
// filled in where the document lacks them). Never throws for a missing or unreadable figure.
Figures read_figures(const nlohmann::ordered_json& doc);

// The tax on `taxable` (below 0 counts as 0) from a rate schedule in ascending order: the row
// with the highest start not above the amount. std::invalid_argument for an empty schedule.
double brackets_tax(double taxable, const taxtables::Schedule& rows);

// The self-employment tax of one owner and year, every amount in cents.
struct SeTax {
    double net_earnings = 0, ss_base_left = 0, ss_part = 0, medicare_part = 0;
    double se_tax = 0;  // social security plus Medicare, without the Additional Medicare Tax
    double half_se = 0; // rounded on its own: the adjustment to income
    double addl_medicare = 0;
    bool below_min = false; // net earnings under the table's minimum: no tax at all
};

// `profit` the year's net profit; the W-2 social security and Medicare wages from other work
// (0 when none); `filing_status` a status code. TaxTableError when a figure it needs is missing.
SeTax se_tax(double profit, double w2_ss_wages, double w2_med_wages, std::string_view filing_status,
             const SelfEmploymentFigures& figures);

// The QBI deduction in cents (never negative) and the sentences that explain a limit, empty
// when there is nothing to say.
struct QbiDeduction {
    double amount = 0;
    std::string note;
};

// `qbi` the business's qualified business income, `taxable_before` the taxable income before the
// deduction (each 0 when none), `sstb` a specified service business, `w2_wages` the W-2 wages it
// paid and `ubia` the unadjusted basis of its qualified property.
QbiDeduction qbi_deduction(double qbi, double taxable_before, std::string_view filing_status,
                           const EstimatedTaxFigures& est, bool sstb = false, double w2_wages = 0.0,
                           double ubia = 0.0);

// One of an owner's entries, as far as the totals read it.
struct Entry {
    std::string entry_date; // YYYY-MM-DD; empty when it has none
    std::string kind;       // income, expense, draw, other_income or any other code
    double amount = 0;
};

// The year's totals by kind, each rounded to cents after every entry.
struct Totals {
    double income = 0, expense = 0, draw = 0, other_income = 0;
    std::map<std::string, double, std::less<>> other_kinds; // kinds beyond the four
    std::optional<std::string> last_date;                   // the latest counted entry's date
    // The total of a kind code (0 when no entry of it counts).
    double of(std::string_view kind) const;
};

// The totals of the entries dated in `year` and, when `as_of` (YYYY-MM-DD) is not empty, on or
// before it. std::invalid_argument for an entry without a kind or whose amount isn't finite.
Totals entry_totals(const std::vector<Entry>& entries, int year, std::string_view as_of = {});

// The whole months of `year` gone by on `as_of`, 0 to 12: a month counts from its last day on.
double months_elapsed(int year, dates::Date as_of);
// The same for an ISO date text; std::invalid_argument when the text is no date.
double months_elapsed(int year, std::string_view as_of);

// A month-day text of the due dates that isn't two whole numbers MM-DD naming a month and a day.
class MonthDayError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The four federal month-days, used when no list is given.
inline const std::vector<std::string>& FEDERAL_MONTH_DAYS() {
    static const std::vector<std::string> days = {"04-15", "06-15", "09-15", "01-15"};
    return days;
}

// The due dates of tax year `year` for the "MM-DD" texts of `month_days` (empty: the federal
// four), in their order: the fourth falls in the next year when its month is January to March, a
// day past the month's end is cut to its last day, and a date the tax-payment calendar closes
// (weekends, federal holidays as observed, DC Emancipation Day, `extra_holidays`) moves to the
// next business day. MonthDayError for a malformed entry; then no date is returned at all.
std::vector<dates::Date> due_dates(int year, std::string_view extra_holidays = {},
                                   const std::vector<std::string>& month_days = {});

} // namespace tw::selfemp
