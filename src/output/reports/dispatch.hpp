// The one way a report is made from a request: the period and choices read from the request's
// values (today's by default), the builder of the kind called, and, for what is figured and
// filed for a whole employer, a note first naming the companies that share its EIN.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/dates.hpp"
#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::reports {

// The request's values by name, the first of each.
using Args = std::map<std::string, std::string, std::less<>>;

// The report `kind` of `company` (a companies row) for the request's values: year, quarter and
// month (whole numbers; today's by default), period, full_ssn, employee_id, as_of, start and end
// as the kind reads them. UnknownReport for a kind that isn't one, or the earnings record asked
// without an employee; UserError with its sentence for a value that can't be read or is out of
// its range. Reads only.
Report build(db::Connection& conn, const db::Row& company, std::string_view kind, const Args& args,
             dates::Date today);

// The return marked filed a worksheet of `kind` for the request's values is of, as its mark names
// it: (form key, period key); none for a report that is no return's. Read as build reads them.
std::optional<std::pair<std::string, std::string>>
filed_return(db::Connection& conn, const db::Row& company, std::string_view kind, const Args& args,
             dates::Date today);

} // namespace tw::reports
