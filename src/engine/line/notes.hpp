// Small texts and tests about one employee that a paycheck line and the dashboard use: the
// name as messages write it, the expiry of a W-4 claiming exemption, the note for a hire or
// termination inside the pay period, the reminder list of exempt W-4s to renew, and the two
// links that help fix a city the tax table lacks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::engine {

// First name, one blank, last name, with blanks at both ends removed ("Ann Lee", "Lee", "").
std::string emp_name(const db::Row& emp);

// Whether the employee's W-4 claiming exemption has run out on the pay date (YYYY-MM-DD): it is
// good for the year it was given and ends on February 15 of the next year. A W-4 without a year
// never expires.
bool exempt_w4_expired(const db::Row& emp, std::string_view pay_date);

// The warning that the employee was hired or terminated inside the period ps..pe (ISO text), or
// "" when neither was. A stored date that is not a date is shown as stored.
std::string partial_period_note(const db::Row& emp, std::string_view ps, std::string_view pe);

// In January and February, the company's active employees whose exempt W-4 is from an earlier
// year (or has no year), by last then first name: id, first_name, last_name, fit_exempt_year.
// Empty without a company or from March on.
db::Rows exempt_w4_due(db::Connection& conn, std::optional<std::int64_t> company_id,
                       dates::Date today);

struct Link {
    std::string label, url;
    bool operator==(const Link&) const = default;
};

// Builds a page address from an endpoint and its arguments; throws when it cannot.
using UrlFor = std::function<std::string(
    const std::string& endpoint, const std::vector<std::pair<std::string, std::string>>& args)>;

// The two links offered with "city not in the tax table": the tax table's cities with the city
// filled in, and the employee's City box. Without a page-address builder (or when it fails) the
// fixed address forms are used.
std::vector<Link> city_fix_links(const db::Row& emp, std::int64_t run_id, std::int64_t tax_table_id,
                                 const std::string& city_name, const UrlFor& url_for = {});

} // namespace tw::engine
