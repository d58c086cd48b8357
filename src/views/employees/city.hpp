// The employee page's city income tax card: the cities and rates of the tax table in force today,
// and the save's two city steps (keeping the stored city while the card is hidden, and the
// warning when a city is saved while the company withholds no city tax).
#pragma once

#include <string>
#include <vector>

#include "views/employees/save.hpp"

namespace tw::views::employees {

// Save step: takes the city out of the values to write when the company withholds no city tax
// and the card was hidden (or the save is an import's).
void city_fields(Save& s);
// After a successful check: the warning for a city saved while no city tax is withheld.
void city_warning(Save& s);

// The page's keys `cities`, `city_rows`, `city_caveat`, `city_list_url` and `city_home`.
json city_context(web::Request& rq, const json& rec);

// The cities of a tax-table document's city list, sorted by name.
std::vector<std::string> city_names(const json& table_data);

} // namespace tw::views::employees
