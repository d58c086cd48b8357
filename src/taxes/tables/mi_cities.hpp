// Michigan cities with an income tax of their own: what the employee and company pages show
// beside the tax table's city rates (each city's page, notes, a caveat) and the matching of an
// address's city to the table's spelling of a taxing city.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::mi_cities {

using json = nlohmann::ordered_json;

// When the list of cities, their pages and notes were last checked.
inline constexpr std::string_view CHECKED = "November 2026";

// The sentence shown with the city rates, CHECKED filled in.
extern const std::string CAVEAT;

// The Michigan Treasury page listing the cities that impose an income tax.
inline constexpr std::string_view TREASURY_LIST_URL =
    "https://www.michigan.gov/taxes/questions/iit/accordion/general/"
    "what-cities-impose-an-income-tax";

// City name (as the table spells it) to that city's own income-tax page, in the list's order.
const std::vector<std::pair<std::string, std::string>>& CITY_PAGES();

// City name to the note shown with that city.
const std::vector<std::pair<std::string, std::string>>& NOTES();

// A rate as percent text ("2.4%", "0.75%", "1%"); null, zero or empty give "0%", a value that
// is not a number gives "invalid".
std::string pct(const json& rate);

// The city rows of a table's data (null or empty allowed), sorted by name: records of name,
// resident, nonresident, exemption, resident_text, nonresident_text, exemption_text, url, note.
json rows(const json& tt);

// The table's name of the taxing city an address's city matches whole, or "" when none does.
std::string taxing_city(std::string_view address_city, const json& tt);

} // namespace tw::mi_cities
