// Pay totals over a span of pay dates: finished paychecks together with the pay from before
// this program, less the wages repaid outside payroll in the year they were paid (on the day
// repaid, corrections::same_year_cash), for one company or the companies of one employer, as one
// record, one per month or one per person; and the calendar quarters the totals are asked for.
// The paychecks are read through the one pay-line relation (engine::all_lines_sql).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/figures/employer.hpp"
#include "output/figures/kept.hpp"
#include "output/figures/scope.hpp"
#include "store/db.hpp"

namespace tw::reports {

// The calendar quarter of a YYYY-MM-DD date (or date and time) from its month characters alone:
// 1 to 4 for a real month, with no range check beyond that ("00" gives 0, "13" gives 5; a page
// checks what it was given first). Throws std::invalid_argument when the text is shorter than
// seven characters or its characters 6-7 are not a whole number ("2025-3-05").
int quarter_of(std::string_view iso);

// The quarter's first and last day as YYYY-MM-DD.
std::pair<std::string, std::string> quarter_range(int year, int quarter);

// Whether the employer is a 501(c)(3) organisation in `year`; a list asks its first company.
bool is_501c3(db::Connection& conn, const Scope& company_ids, int year);

// The four quarters' FUTA figures made to add up to `line12`: the fourth takes what the first
// three leave, and when that is below zero the cents over come off the latest earlier quarter
// that has them, so no quarter's liability is negative on the return.
std::array<double, 4> fourth_to_line12(std::array<double, 4> figure, double line12);

// The employer's FUTA liability of each quarter of `year` (Form 940 lines 16a to 16d): each
// quarter's FUTA wages (summed to four places) times the rate, rounded once; the fourth takes
// the credit reduction and any rounding, so the four add up to the year's line 12. None is ever
// below zero: rounding that would make the fourth negative comes off the latest earlier quarter
// that has the cents. `tt` is the table's data (when null, the table the year's paychecks were
// figured with); `include_prior` counts pay before this program. A 501(c)(3) gives four zeros.
std::array<double, 4> futa_quarters(db::Connection& conn, const Scope& company_ids, int year,
                                    const nlohmann::json* tt = nullptr, bool include_prior = true);
// The four quarters' FUTA wages less the wages repaid outside payroll in the year they were paid:
// off the quarter repaid in, and what that quarter's wages can't take off the latest earlier
// quarter that has them (each to four places again when one came off).
void repaid_futa_wages(db::Connection& conn, const Scope& company_ids, int year,
                       std::array<double, 4>& wages);
// The same from the four quarters' FUTA wages the caller has summed already (each to four
// places, pay before this program counted or not as it chose).
std::array<double, 4> futa_quarters_of(db::Connection& conn, const Scope& company_ids, int year,
                                       const std::array<double, 4>& wages,
                                       const nlohmann::ordered_json* tt = nullptr);

struct Totals {
    std::string group;                  // the group's value ("2026-03" by month); "" when whole
    std::map<std::string, double> sums; // pay-line figure -> sum, to 4 places
    std::int64_t emp_count = 0;         // distinct employees paid
    std::int64_t line_count = 0;        // paychecks (pay before this program not counted)
    double get(const std::string& field) const;
};

// The sums of `fields` (pay-line figures; every one when empty) over the scope's finished pay
// lines (every run type) and pay before this program (on its through date) with pay dates from
// `start` to `end` inclusive: one statement, the database rounding each sum to four places.
// emp_count counts the people paid, line_count the paychecks of this program. A name that is
// not a pay-line figure throws std::invalid_argument.
Totals totals(db::Connection& conn, const Scope& company_ids, const std::string& start,
              const std::string& end, const std::vector<std::string>& fields = {});

// The same, one record per calendar month that has pay ("YYYY-MM" in `group`), ascending.
std::vector<Totals> totals_by_month(db::Connection& conn, const Scope& company_ids,
                                    const std::string& start, const std::string& end,
                                    const std::vector<std::string>& fields = {});

// The same sums per employee record, ordered by last then first name (then employee id, so the
// order is the same every time), each with the home address, the last city named on its lines
// and its cities (city wages and tax to the cent, ascending city). For a scope of two or more
// companies the same person (one full SSN) is one record (merge_people). Two statements whatever
// the number of employees.
// Without `with_cities` the localities are left empty: one statement over the lines fewer, for
// the reports that show none.
std::vector<EmployeeTotals> by_employee(db::Connection& conn, const Scope& company_ids,
                                        const std::string& start, const std::string& end,
                                        const std::vector<std::string>& fields = {},
                                        bool with_cities = true);

// by_employee's records before anyone is merged: one per employee record paid in the span, each
// with its company and its latest pay date there. With `only`, those records alone, each with
// the same sums the whole list gives it, read from its own lines; without `with_cities` the
// localities are left empty (one statement fewer).
std::vector<EmployeeTotals>
employee_records(db::Connection& conn, const Scope& company_ids, const std::string& start,
                 const std::string& end, const std::vector<std::string>& fields = {},
                 const std::optional<std::vector<std::int64_t>>& only = std::nullopt,
                 bool with_cities = true);

// One company's totals as above, its finished payrolls' sums kept between calls (see
// finished_run_sums): the Dashboard's cards ask for them on every visit.
Totals totals(db::Connection& conn, std::int64_t company_id, const std::string& start,
              const std::string& end, const std::vector<std::string>& fields = {});

// The totals of `start` .. `end` and, from the same pass over the lines, of the part of it from
// `part_start` on (a quarter of the year, say).
std::pair<Totals, Totals> totals_with_part(db::Connection& conn, std::int64_t company_id,
                                           const std::string& start, const std::string& end,
                                           const std::string& part_start,
                                           const std::vector<std::string>& fields = {});

// What one finished payroll's lines add up to, per figure, with the people it paid (ascending).
struct RunSums {
    std::map<std::string, double> sums;
    std::vector<std::int64_t> people;
    std::int64_t lines = 0;
};

// The sums of `fields` (pay-line figures) over one finished regular or bonus payroll's lines,
// whose first and last line ids are given; kept for the life of the process while those lines
// stand. A payroll's lines are only ever replaced all at once, by new ones with higher ids, so
// the two ids tell whether the kept sums still hold.
std::shared_ptr<const RunSums> finished_run_sums(db::Connection& conn, std::int64_t run_id,
                                                 std::int64_t first_line, std::int64_t last_line,
                                                 const std::vector<std::string>& fields);

// Each finished payroll of the company paid from `start` to `end` with its pay date and the sums
// of `fields` over its lines: kept between calls as `finished_run_sums`, an old program's checks
// summed afresh. A payroll without lines is left out.
struct DatedRunSums {
    std::string pay_date;
    std::shared_ptr<const RunSums> sums;
};
std::vector<DatedRunSums> finished_runs_sums(db::Connection& conn, std::int64_t company_id,
                                             const std::string& start, const std::string& end,
                                             const std::vector<std::string>& fields);

// What a group of pay lines adds up to, as the database adds each figure (not rounded, no
// repayments off).
struct PaySums {
    bool earlier = false;     // pay before this program is among them
    std::int64_t lines = 0;   // paychecks of this program
    std::vector<double> sums; // of the figures asked for, in their order
    // The Additional Medicare wages of the lines that store them (or store no tax), and the tax
    // of the lines that store the tax alone: the wages a return counts are the first plus the
    // second over the rate.
    double addl_wages = 0, addl_tax_only = 0;
};
struct PayDateSums {
    std::string pay_date;
    PaySums sums;
};

// The scope's finished pay (every run type) and, `with_earlier`, pay before this program (on its
// through date) from `start` to `end`, by pay date ascending: the sums of `fields` (pay-line
// figures) on each date that has pay. The payrolls of this program are added up from their kept
// people (kept across commits while their lines stand); the old program's checks and pay before
// this program are read afresh; the answer is kept while the data stands. A name that is not a
// pay-line figure throws std::invalid_argument.
std::vector<PayDateSums> sums_by_pay_date(db::Connection& conn, const Scope& company_ids,
                                          const std::string& start, const std::string& end,
                                          const std::vector<std::string>& fields,
                                          bool with_earlier = true);

// The same, by employee record (every record that has lines, whether or not it still stands).
std::map<std::int64_t, PaySums> sums_by_record(db::Connection& conn, const Scope& company_ids,
                                               const std::string& start, const std::string& end,
                                               const std::vector<std::string>& fields);

// The city names (trimmed, ascending, each once) of the company's finished pay lines of every
// run type paid from `start` to `end` that withheld city tax: the payrolls of this program from
// what is kept of them (so no year of lines is read again after a commit), the old program's
// checks read afresh.
std::vector<std::string> withheld_cities(db::Connection& conn, std::int64_t company_id,
                                         const std::string& start, const std::string& end);

// SQL giving the first and the last pay line id of the payroll `r` (as `first_line` and
// `last_line`), each read from the lines' index alone.
inline constexpr const char* LINE_ENDS_SQL =
    "(SELECT MIN(x.id) FROM pay_lines x WHERE x.run_id = r.id) AS first_line, "
    "(SELECT MAX(x.id) FROM pay_lines x WHERE x.run_id = r.id) AS last_line";

} // namespace tw::reports
