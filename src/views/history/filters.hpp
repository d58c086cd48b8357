// The change history's filters read from the query string, the names of the company's employees,
// and the history rows turned into what the page and the download show.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"

namespace tw::views::history {

// Rows on one list page; the download takes at most DOWNLOAD_LIMIT.
constexpr std::int64_t PER_PAGE = 100;
constexpr std::int64_t DOWNLOAD_LIMIT = 1'000'000;

struct Filters {
    std::string from{}; // YYYY-MM-DD or empty: no lower bound
    std::string to{};   // YYYY-MM-DD or empty: no upper bound
    std::optional<std::int64_t> employee{};
    std::string kind{}; // a kind code or empty: every kind
};

// The query's filters, with a sentence for each value given that could not be used (keyed by
// the field's name); an empty value is no filter and no message.
struct FilterRead {
    Filters filters{};
    std::map<std::string, std::string> errors{};
    std::map<std::string, std::string> typed{}; // what was sent, for the refused fields
};

// The sentence refusing the From or To box (`label`) holding `typed`: the one reader's, and
// that the list is shown without the limit.
std::string bad_date(const std::string& label, std::string_view typed);
inline const char* const BAD_EMPLOYEE =
    "Not an employee. Choose one from the list; the list is shown for every employee.";
inline const char* const BAD_KIND =
    "Not a kind of change. Choose one from the list; the list is shown for every kind.";

FilterRead read_filters(const std::optional<std::string>& from,
                        const std::optional<std::string>& to,
                        const std::optional<std::string>& employee,
                        const std::optional<std::string>& kind);

// What audit::rows is asked for: the filters, a limit and an offset (a To day of 9999-12-31 has
// no following day and so sets no upper bound).
audit::Filter audit_filter(const Filters& f, std::int64_t limit, std::int64_t offset);

// The offset of a page; a page too far to count is past every row.
std::int64_t page_offset(std::int64_t page);
// The number of pages for a count of rows: at least 1.
std::int64_t page_count(std::int64_t total);

// Every employee of the company, "Last, First", in the order of last and then first name.
struct EmployeeName {
    std::int64_t id = 0;
    std::string name{};
};
std::vector<EmployeeName> employee_names(db::Connection& conn, std::int64_t company_id);

// One history row as it is shown: ten texts, the stored values (masked as the history masks
// them) beside the kind's label and the employee's name.
struct Line {
    std::string when, who, win_user, kind, employee, what, field, old_value, new_value, note;
};
Line line_of(const db::Row& row, const std::map<std::int64_t, std::string>& names);

} // namespace tw::views::history
