// The earlier-pay upload pages ("/employees/prior-import"): an old payroll program's export read
// in memory and kept under a token, its columns matched to the boxes of pay before this program,
// what saving would do shown for every employee and quarter, then saved as pay before this
// program or, for one row per paycheck, as past payrolls; people of the file who are not
// employees yet go through the employee import and come back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/emp_import.hpp"
#include "files/prior_import.hpp"
#include "web/application.hpp"

namespace tw::views::employees_prior_import {

inline constexpr const char* GONE = "That file is no longer waiting (30 minutes passed or "
                                    "Tallyworth was locked). Choose it again.";
// Why the file under `token` can't be used here: `gone` when it no longer waits, or the company
// it waits for when that is another than the one open now.
std::string not_waiting_here(web::Request& rq, const std::string& token, const char* gone);
// A save form posted again (a second click, or Back and Save) after the file was saved, or while
// another window still saves it; "{}" is the file's name.
inline constexpr const char* SAVED_ALREADY =
    "{} was saved already, so nothing was saved a second time. Check earlier pay shows what it "
    "holds.";
inline constexpr const char* STILL_SAVING =
    "{} is still being saved from another window, so nothing is saved a second time. Look at "
    "Check earlier pay in a minute.";

// Whether a sample is a whole SSN: 123-45-6789 or nine digits, nothing around it
// (prior_import::whole_ssn, one of the shapes prior_import::sensitive_cell masks).
bool ssn_shaped(const std::string& value);

// The columns page's entries, one per header cell: `i`, `header` ("(column N)" when blank), `key`
// (the chosen field or "") and the column's non-empty `samples` from the first four data rows,
// masked ("•••" and the last two characters) when the column is chosen as SSN, headed as one,
// or when any sample is prior_import::sensitive_cell (the shape of an SSN or an account number).
nlohmann::ordered_json column_entries(const emp_import::Grid& rows,
                                      const prior_import::Mapping& mapping);

// The first reason a column choice can't be used, as one sentence; nothing when it can.
std::optional<std::string> mapping_problem(const prior_import::Mapping& mapping,
                                           const std::string& layout);

// For a file of year-to-date totals: one sentence per employee whose total would be saved into
// its quarter while other quarters of that year already hold gross wages, naming what they hold,
// what the file holds and the year's gross after the save (`mode` "replace" or "fill"). Empty
// for other layouts or when nothing is added on top.
std::vector<std::string> ytd_over_entered(db::Connection& conn, const prior_import::Plan& plan,
                                          const std::string& mode);

// The quarter year-to-date totals go in when none was chosen: the last finished quarter, and
// the first quarter while it runs.
int default_quarter(int month);

// The line of the person's latest row: the greatest (date, line), an undated row counting as the
// empty date; 0 when the person has no rows.
int latest_line(const prior_import::PlannedPerson& person);

// The message after a save, or nothing when no employee had a period saved.
std::optional<std::string> saved_message(const std::vector<imported::SavedPerson>& saved,
                                         bool as_runs, const std::string& filename);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_prior_import
