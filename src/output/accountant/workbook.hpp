// The accountant's workbook: every paycheck, the payroll tax liabilities, the deductions and the
// employer cost of each employee, and the journal entries of a set of finished payrolls, one
// report record per worksheet. It is the one file for the accountant that holds names and SSNs,
// so it always leaves the program locked with a password.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/accountant/accounts.hpp"
#include "output/accountant/journal.hpp"
#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::accountant {

// The worksheets, in order; each sheet's name is its record's title.
inline constexpr std::array<const char*, 5> WORKBOOK_SHEETS = {
    "Payroll register", "Tax liabilities", "Deductions", "Employer cost", "Journal entries"};

// The note every sheet carries when a paycheck of the old payroll program is among the lines.
inline constexpr const char* OLD_PROGRAM_NOTE =
    "Payrolls marked (old program) were paid by the old payroll program and uploaded into "
    "Tallyworth as past payrolls.";

// A text as a workbook cell holds it: control characters out (a tab or a line end becomes a
// blank, every other one is dropped), and a text that a spreadsheet would take for a formula
// ("=HYPERLINK(...)" as an employee's name or an account) kept as text by a leading apostrophe.
std::string clean_cell(std::string_view text);

// The SSN cell of a stored SSN: the nine digits with hyphens when `full`, else "XXX-XX-" and the
// last four digits (empty text with fewer than four).
std::string ssn_cell(const db::Value& stored, bool full);

using Sheet = std::pair<std::string, reports::Report>;

// The five sheets of the workbook for `runs` (payroll_runs rows, in the order the sheets list
// them: the callers pass finished payrolls by pay date, then id), each subtitled `label`. Without
// `entries` the journal sheet lists the runs' own entries under the company's account names;
// with them (saved entries, reversals included, whose lines hold account names) it lists those
// as they are; without them, given the period the runs were chosen by, the journal sheet lists
// what no payroll carries too (see journal). Only reads.
std::vector<Sheet> workbook_reports(db::Connection& conn, const db::Row& company,
                                    const std::vector<db::Row>& runs, const std::string& label,
                                    bool full_ssn = false,
                                    const std::optional<std::vector<JournalEntry>>& entries = {},
                                    const std::optional<Period>& period = std::nullopt);

// The same with the journal sheet's entries and their account-name map given: the package, which
// makes the entries once for its journal files too.
std::vector<Sheet> workbook_reports(db::Connection& conn, const db::Row& company,
                                    const std::vector<db::Row>& runs, const std::string& label,
                                    bool full_ssn, const std::vector<JournalEntry>& entries,
                                    const Names& names);

// The sheets as one .xlsx workbook, not yet locked.
std::string workbook_xlsx(const std::vector<Sheet>& sheets);

// The sheets as one workbook locked with `password` (which must not be empty).
std::string locked_workbook(const std::vector<Sheet>& sheets, std::string_view password);

} // namespace tw::accountant
