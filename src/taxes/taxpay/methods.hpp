// How each tax is paid: the methods offered for an agency with their words, the key a city's
// name is known by, the agency a city's tax goes to, and the method saved for each city a
// company withholds for (one application setting per company, a JSON object from city key to
// method key).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::taxpay {

// A method offered: (method key, the words shown for it).
using MethodChoice = std::pair<std::string, std::string>;

// The methods offered for an agency, in METHODS order with method_label's words: the four city
// methods for a city's tax (kind "city", or a city agency), all six otherwise. An empty agency
// or kind is none.
std::vector<MethodChoice> methods_for(std::string_view agency, std::string_view kind = "");

// The key a city is known by: the name without the white space at both ends, lower-cased, every
// run of characters other than a-z and 0-9 made one "_", none at either end ("Grand Rapids",
// " GRAND  RAPIDS ", "Grand-Rapids": "grand_rapids"). A blank name has the empty key.
std::string city_key(std::string_view name);

// The agency a city's tax is paid to: Michigan Treasury ("mi") for Detroit, else "city_"
// followed by the city's key.
std::string city_agency(std::string_view name);

// The setting holding a company's city methods.
std::string city_methods_setting(std::int64_t company_id);

// The saved methods of the company's cities, city key to method key: only the members that hold
// one of the four city methods. A missing setting, or one that is not a JSON object, is none.
std::map<std::string, std::string> city_methods(db::Connection& conn, std::int64_t company_id);

// The method of one city, by its name or its key; "electronic" when none is saved.
std::string city_method(db::Connection& conn, std::int64_t company_id, std::string_view name);

// Cities as the setup form sends them, in its order: (city name or key, method key).
using CityMethodValues = std::vector<std::pair<std::string, std::string>>;

// Saves each city's method under its key (of two names with one key the later wins), keeping the
// saved cities not among `values` and dropping saved members that are no city method. A method
// that is not one of the four city methods gives "Pick a payment method for <name> city tax."
// with the name as sent, for every such entry, and nothing is written. Writes in one
// transaction, re-reading the saved methods under the write lock; inside a caller's transaction
// it is part of that one and commits nothing itself.
std::vector<std::string> save_city_methods(db::Connection& conn, std::int64_t company_id,
                                           const CityMethodValues& values);

// The cities the company withholds or has withheld for (its employees' cities, then those on
// the lines of its finished payrolls), each city once under the first form of its name met,
// white space at both ends removed, sorted regardless of letter case.
std::vector<std::string> cities_withheld(db::Connection& conn, std::int64_t company_id);

} // namespace tw::taxpay
