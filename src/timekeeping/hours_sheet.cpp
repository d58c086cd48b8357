/*
 * Builds the location list from the active employees' rows, with a std::set doing the sort and the
 * last removal of duplicates.
 */
#include "timekeeping/hours_sheet.hpp"

#include <set>

#include "core/text.hpp"

namespace tw::hours_sheet {

std::vector<std::string> locations(db::Connection& conn, std::int64_t company_id) {
    std::set<std::string> found;
    for (const auto& row : conn.query("SELECT DISTINCT location FROM employees WHERE company_id = "
                                      "? AND active = 1",
                                      {company_id})) {
        // DISTINCT compares untrimmed text, so "Shop" and "Shop " can come as two rows and become
        // one only here.
        std::string loc = text::strip(row.text("location"));
        if (!loc.empty())
            found.insert(std::move(loc));
    }
    return {found.begin(), found.end()};
}

} // namespace tw::hours_sheet
