// Payrolls of checks brought in from the old payroll program: what marks them, the wage bases of
// a year and a check's wages before them, the removal of one employee's quarter of checks, and
// the queries of which years and quarters hold them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::imported {

// The run type of an old-program payroll.
inline constexpr const char* RUN_TYPE = "imported";
// SQL conditions on a payroll_runs row aliased `r` (an empty run type counts as "regular"):
// run in this program, and paid by the old program.
inline constexpr const char* NOT_IMPORTED = "COALESCE(NULLIF(r.run_type,''),'regular')<>'imported'";
inline constexpr const char* IS_IMPORTED = "COALESCE(NULLIF(r.run_type,''),'regular')='imported'";

// The first year whose social security wage base is known here; older checks can't be kept.
inline constexpr int FIRST_YEAR = 2000;
// The social security wage base of a past year from FIRST_YEAR on, in whole dollars; 0 for a
// year it doesn't hold.
double ss_base(int year);

// Whether the payroll (a payroll_runs row) is one of checks paid by the old program: its run
// type, empty read as "regular", is "imported".
bool is_imported(const db::Row& run);

// The pay dates of finished payrolls run in this program that pay the employee, in each of the
// years (repeats allowed): the distinct dates of each year ascending, the years in order.
std::vector<std::string> later_in_app(db::Connection& conn, std::int64_t emp_id,
                                      const std::vector<int>& years);

// The figures of a year that cap wages: the tax table in force on December 31 (built-in figures
// when no table is installed or it lacks them), with the social security wage base of a past
// year the table isn't of. Any other failure to read the table (the database's, a stored
// document that isn't JSON) is thrown.
struct YearBases {
    double ss_wage_base = 0;
    double addl_medicare_threshold = 0;
    double futa_wage_base = 0;
    double futa_rate = 0;
    double uia_wage_base = 0; // the company's: qualified or delinquent
    double uia_rate = 0;
};
YearBases bases(db::Connection& conn, const db::Row& company, int year);

// An old-program check's (a pay_lines row with its detail) social security and FUTA wages
// before any wage-base cap: those its detail kept when it was saved, else its stored columns. A
// detail that is not JSON throws.
struct BeforeCaps {
    double ss_wages = 0;
    double futa_wages = 0;
};
BeforeCaps before_caps(const db::Row& check);

// Deletes the employee's old-program checks paid in the quarter (1 to 4) and each payroll left
// without a check; answers how many checks went. Inside the caller's transaction; the caller
// figures the year again.
int remove_employee_quarter(db::Connection& conn, std::int64_t employee_id, int year, int quarter);

// Whether the employee has old-program checks with a pay date in the year.
bool employee_has_year(db::Connection& conn, std::int64_t emp_id, int year);
// The quarters (1 to 4, ascending, each once) of the year that hold the employee's old-program
// checks.
std::vector<int> employee_quarters(db::Connection& conn, std::int64_t emp_id, int year);
// Whether the company has old-program checks paid in the quarter.
bool quarter_has(db::Connection& conn, std::int64_t company_id, int year, int quarter);
// The Form 941 liability of the company's old-program checks paid in the quarter, to cents.
double quarter_liability(db::Connection& conn, std::int64_t company_id, int year, int quarter);
// Whether the company has finished old-program checks (paid in the year, when one is given and
// not 0); a payroll without any check doesn't count.
bool has_any(db::Connection& conn, std::int64_t company_id, std::optional<int> year = {});
// Whether the employee's quarter holds pay before this program or finished old-program checks:
// what "fill" leaves alone. Read inside the saver's write transaction, never taken from a plan
// made before it.
bool quarter_held(db::Connection& conn, std::int64_t emp_id, int year, int quarter);
// The employee's finished old-program checks paid in the quarter added up as pay before this
// program is stored: each column of db::PRIOR_STORED summed and rounded to cents; none without
// such a check.
std::optional<std::map<std::string, double>> quarter_sums(db::Connection& conn, std::int64_t emp_id,
                                                          int year, int quarter);

// The earliest pay date of the company's finished payrolls run in this program (regular and
// bonus, with or without pay lines), or none.
std::optional<std::string> first_real_pay_date(db::Connection& conn, std::int64_t company_id);
// None when the company has no old-program checks; otherwise first_real_pay_date, or
// "9999-12-31" while the program has paid nothing of its own. Tax periods ending before it were
// deposited and filed by the old payroll program.
std::optional<std::string> outside_cutoff(db::Connection& conn, std::int64_t company_id);

} // namespace tw::imported
