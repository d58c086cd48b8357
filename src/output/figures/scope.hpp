// The small helpers every report builder shares to read a span of pay: the company scope of a
// statement (one company, or every company of one employer), the summed select list of pay-line
// figures and a calendar year's first and last day. Pure: they read nothing and keep nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::reports {

// A company scope: the ids of the companies a report reads, in the order given (one company's
// own id, or an employer group in ascending id order).
using Scope = std::vector<std::int64_t>;

// The scope's ids as a list: the collection's members in its order, or the single id alone.
Scope ids(std::int64_t company_id);
Scope ids(const Scope& company_ids);

// A scope as the condition a statement pastes after a column, "IN (?,?)" with one "?" per id,
// and the ids to bind in that order. No ids give "IN ()", which SQLite takes and matches nothing.
struct InScope {
    std::string sql;
    db::Params params;
};
InScope in(const Scope& company_ids);

// "ROUND(COALESCE(SUM(pl.gross),0), 4) AS gross, ..." for the fields in order; "" for none.
// Only pay-line figure names (db::PAY_LINE_NUM_FIELDS) may reach the text: any other name
// throws std::invalid_argument before a statement is made.
std::string sum_sql(const std::vector<std::string>& fields);

// The SSN as reports show it: "XXX-XX-" and the last four of its digits (every other character
// dropped; only ASCII 0-9 count as digits), or "" with fewer than four digits. Reports never
// carry the full number otherwise.
std::string mask_ssn(std::string_view ssn);
inline std::string mask_ssn(const std::string& ssn) {
    return mask_ssn(std::string_view(ssn));
}
inline std::string mask_ssn(const char* ssn) {
    return mask_ssn(std::string_view(ssn));
}
// The same for a stored value: NULL is "", a number counts by its decimal text.
std::string mask_ssn(const db::Value& ssn);
// The full SSN grouped 3-2-4 with hyphens when it holds exactly nine digits; otherwise the text
// as typed. Only for the few files that must carry it (the UIA wage report when asked).
std::string fmt_ssn(std::string_view ssn);
inline std::string fmt_ssn(const std::string& ssn) {
    return fmt_ssn(std::string_view(ssn));
}
inline std::string fmt_ssn(const char* ssn) {
    return fmt_ssn(std::string_view(ssn));
}
// The same for a stored value; any value without exactly nine digits comes back as it was
// (NULL stays NULL, a number stays that number).
db::Value fmt_ssn(const db::Value& ssn);

// The first and last day of a calendar year, "YYYY-01-01" and "YYYY-12-31" (no zeros added
// before a year under 1000).
std::pair<std::string, std::string> year_range(int year);

} // namespace tw::reports
