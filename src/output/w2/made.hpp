// Which W-2s of a year were already made (the copies, the electronic file, the e-mailed W-2s),
// and which of them a payroll not yet finished would change.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::w2forms {

// The change-history note written when W-2 copies of the year are made.
std::string copies_log_note(int year);

// The W-2s of one year already made for the company, each day as a person reads it
// ("01/25/2027"), empty when none was.
struct Made {
    std::string copies_on;                        // copies of every employee, the latest
    std::string file_on;                          // the electronic W-2 file, the latest
    std::map<std::int64_t, std::string> one_copy; // employee -> copies of that employee alone
    std::map<std::int64_t, std::string> emailed;  // employee -> the W-2 e-mailed, the latest
};
Made made(db::Connection& conn, std::int64_t company_id, int year);

// The W-2s already made that finishing the payroll would change: of every employee it pays, once
// copies of everyone or the file were made; else of those whose own W-2 was made.
struct RunChange {
    int year = 0;
    std::vector<std::string> made;  // what was made and when: "W-2 copies on 01/25/2027"
    std::vector<std::string> names; // the employees whose W-2 changes, by name
};
// None when the payroll changes no W-2 already made (or is no draft of the company).
std::optional<RunChange> run_change(db::Connection& conn, std::int64_t company_id,
                                    std::int64_t run_id);

} // namespace tw::w2forms
