// Year-to-date totals, summed afresh from the finished paychecks and the pay before this program
// each time they are asked for, and the one sub-query of both that such sums read; the yearly
// wage limits of a person paid by several companies of one EIN; and the employee records that
// share one sick-time bank.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/kept_lines.hpp"
#include "store/db.hpp"

namespace tw::engine {

// A parenthesised sub-query, to be aliased `pl`, shaped like pay lines joined to their payrolls:
// every pay line of every payroll (every figure column, employee_id, run_id, city_name, and the
// payroll's company_id, pay_date, status, is_prior 0 and run_type with "regular" for an empty
// one), then every prior_wages row (its stored amounts, 0 in the other figure columns, run_id 0,
// through_date as pay_date, status 'final', is_prior 1, run_type 'regular'). Callers add their
// own conditions on status, company, dates and is_prior.
const std::string& all_lines_sql();
// The same with only the figure columns named (each a pay-line figure column): far less for
// SQLite to carry through the union when a query reads one or two of them.
std::string lines_sql(const std::vector<std::string_view>& fields);

// One employee's sums for a calendar year: one entry per field asked for, in the order asked,
// and `n`, the regular paychecks of this program counted.
struct YtdTotals {
    std::vector<std::pair<std::string, double>> sums;
    std::int64_t n = 0;

    // The field's sum; 0 when it was not asked for.
    double get(std::string_view field) const;
    bool has(std::string_view field) const;
    // Sets a field, adding it after the others when it is new.
    void set(std::string_view field, double value);
};

// The year-to-date sums of one employee record for the calendar year of `pay_date` (YYYY-MM-DD):
// finished paychecks paid from January 1 through `pay_date`, and pay before this program of that
// year whatever its date. `exclude_run_id` (none or 0: nothing) is left out. `fields` are names
// of pay-line figures (empty: every figure); a name that is not one throws std::invalid_argument
// before anything is read, and so does a `pay_date` that is not a date. Reads only.
YtdTotals ytd_totals(db::Connection& conn, std::int64_t employee_id, std::string_view pay_date,
                     std::optional<std::int64_t> exclude_run_id = std::nullopt,
                     const std::vector<std::string>& fields = {});

// The fields a paycheck line sums year to date: YTD_FIELDS, then "ss".
const std::vector<std::string>& ytd_step_fields();

// ytd_totals of every employee included on payroll `run_id`, read in one query grouped by
// employee for one pay date, payroll left out and fields.
struct YtdForRun {
    std::string pay_date;
    std::int64_t excluded = -1;
    std::vector<std::string> fields;
    std::map<std::int64_t, YtdTotals> by_employee;

    // The employee's totals when these were read for the same pay date, payroll left out and
    // fields (zeros for an employee with none); none otherwise, to be read on their own.
    std::optional<YtdTotals> find(std::int64_t employee_id, std::string_view pay_date,
                                  std::optional<std::int64_t> exclude_run_id,
                                  const std::vector<std::string>& fields) const;
};
YtdForRun ytd_totals_for_run(db::Connection& conn, std::int64_t run_id, std::string_view pay_date,
                             std::optional<std::int64_t> exclude_run_id,
                             const std::vector<std::string>& fields,
                             const KeptRuns* through_pay_date = nullptr);
// The same for several lists of fields at once, read in one query: one answer per list, in order.
// `through_pay_date`, when given, is what kept_runs answers from the first payroll through
// `pay_date` with `exclude_run_id` left out: the year's payrolls are taken from it.
std::vector<YtdForRun> ytd_totals_for_run(db::Connection& conn, std::int64_t run_id,
                                          std::string_view pay_date,
                                          std::optional<std::int64_t> exclude_run_id,
                                          const std::vector<std::vector<std::string>>& lists,
                                          const KeptRuns* through_pay_date = nullptr);
// ytd_totals of one employee for several lists of fields, read in one query, each answered as
// ytd_totals_for_run answers it for a payroll holding that employee alone.
std::vector<YtdForRun> ytd_totals_of_employee(db::Connection& conn, std::int64_t employee_id,
                                              std::string_view pay_date,
                                              std::optional<std::int64_t> exclude_run_id,
                                              const std::vector<std::vector<std::string>>& lists);

// ytd_totals_of_employee's answer read in the same statement as a few questions about the
// employee's other finished pay lines, so one line's steps read those lines once. Each question
// is a condition on a pay line `pl` and its payroll `r` (the payroll left out is never among
// them): `in_year` over the lines the year's sums read, `any_year` over those of every year. A
// question may name ?1 the employee, ?2 the payroll left out, ?3 January 1 and ?4 the pay date,
// and ?5 onwards, `question_params` in order. `any` answers, in_year's first, whether one of
// those lines meets each. `lines` counts the year's lines (bonus and imported ones too), and
// `only_this_year` says none of the employee's lines was paid before January 1: the year's lines
// are then every line paid through the pay date, read in the order the employee's lines are
// kept. None when the employee has pay before this program: its sums are read as ytd_totals reads
// them, and the questions are left to their own reads.
struct EmployeeYear {
    std::vector<YtdForRun> ytd;
    std::vector<bool> any;
    std::int64_t lines = 0;
    bool only_this_year = false;
};
std::optional<EmployeeYear> employee_year(db::Connection& conn, std::int64_t employee_id,
                                          std::string_view pay_date, std::int64_t exclude_run_id,
                                          const std::vector<std::vector<std::string>>& lists,
                                          const std::vector<std::string>& in_year,
                                          const std::vector<std::string>& any_year,
                                          const db::Params& question_params);

// `ytd` with the same person's pay in the other companies of the EIN added to the wage-limit
// figures (each sum rounded to cents); `ytd` as it is when the person has no other record there.
// `run_id` and `pay_date` are those of the payroll being figured, which is left out.
YtdTotals add_same_person_ytd(db::Connection& conn, const db::Row& company,
                              std::int64_t employee_id, std::int64_t run_id,
                              std::string_view pay_date, const YtdTotals& ytd);

// The employee records sharing one sick-time bank with `emp` (an employees row or a record with
// its id and, when known, company_id): its own id first, then the same person's other records
// across the EIN in ascending order. A company that is gone leaves the employee alone; a failure
// to read the company or the people reaches the caller, so one person's bank is never split.
std::vector<std::int64_t> sick_person_ids(db::Connection& conn, const db::Row& emp);

} // namespace tw::engine
