// Which W-2s of a year were already made (the copies, the electronic file, the e-mailed W-2s),
// and which of them a payroll not yet finished would change.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "output/reports/filings.hpp"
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
    std::string filed_on;    // the W-2s marked filed with SSA on the returns page
    std::string mi_filed_on; // the Michigan copies marked filed with Treasury
    bool operator==(const Made&) const = default;
};
Made made(db::Connection& conn, std::int64_t company_id, int year);
// The same with the company's returns marked filed (filings::filed) the caller read already.
Made made(db::Connection& conn, std::int64_t company_id, int year, const filings::Marks& marks);

// Of `years`, those for which anything of the W-2s may have been made or filed (copies, the file,
// an e-mailed W-2, a filed mark): a few statements for all of them, so a page that asks about
// every year an employee was paid reads made() only for those.
std::set<int> years_made(db::Connection& conn, std::int64_t company_id,
                         const std::vector<int>& years);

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

// An employee by id and name, as a change names them.
using Person = std::pair<std::int64_t, std::string>;
// The W-2s of `year` already made that a change to these employees' pay, SSN or name would
// change: every one of them once copies of everyone, the file or the marks of filed W-2s were
// made; else those whose own W-2 was. None when it changes none.
std::optional<RunChange> change_of(db::Connection& conn, std::int64_t company_id, int year,
                                   const std::vector<Person>& employees);
// The same from what made() read of the year.
std::optional<RunChange> change_of(const Made& m, int year, const std::vector<Person>& employees);
// Whether any change to anyone's pay of the year could change its W-2s already made: none can
// when nothing of them was made.
bool names_anyone(const Made& m);

// The employees a payroll pays anything, or withholds or deducts anything of, by name.
std::vector<Person> paid_by(db::Connection& conn, std::int64_t run_id);
// Whether paid_by would name anyone, without reading them all.
bool pays_anyone(db::Connection& conn, std::int64_t run_id);

} // namespace tw::w2forms
