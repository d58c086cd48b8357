// Who each city's withheld income tax is paid to and with what, in the words the payroll, cash
// and Michigan return pages use: read from the city's own facts (the agency its tax goes to), so
// a page names only the cities the company withholds for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw::taxpay {

struct CityPayee {
    std::string city;      // the name as given, white space at both ends removed
    bool treasury = false; // paid to Michigan Treasury for the city (city_agency "mi")
    std::string payee;     // "Michigan Treasury", "the City of Grand Rapids"
    std::string with;      // "Form 5323", "the city's own withholding return"
};

CityPayee city_payee(std::string_view name);

// The cities' payees in one phrase, each city once (by its key) in the order given, blank names
// left out: "the City of Grand Rapids", "Michigan Treasury (Detroit's, with Form 5323)", "the
// City of Grand Rapids and Michigan Treasury (Detroit's, with Form 5323)". Empty for no city.
std::string city_payees_text(const std::vector<std::string>& cities);

// Each city's payment in one sentence part, joined by "; ": "Grand Rapids is paid to the City of
// Grand Rapids with the city's own withholding return; Detroit is paid to Michigan Treasury with
// Form 5323". Empty for no city.
std::string city_payments_text(const std::vector<std::string>& cities);

} // namespace tw::taxpay
