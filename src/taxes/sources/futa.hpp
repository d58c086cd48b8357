// The Department of Labor's FUTA credit-reduction workbooks: a small reader of an .xlsx file's
// first worksheet (its archive and XML read directly), a reader of percentage cells, and the
// two parsers, of the actual reductions by year and of one year's potential reductions.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::official_sources {

// One cell: its column letters (the reference without digits, "" when it has none) and its
// text without surrounding white space.
using Cell = std::pair<std::string, std::string>;
using Row = std::vector<Cell>;

// The rows of "xl/worksheets/sheet1.xml" that hold a cell with a value, shared strings put in.
// SourceError "The DOL spreadsheet could not be read." for a file that isn't a workbook, a
// damaged or oversized part, a DOCTYPE, or a shared-string cell that names no string.
std::vector<Row> xlsx_rows(const std::string& data);

// A cell's percentage as a fraction rounded to 6 places: "0.3%" is 0.003, and a stored number
// is the fraction itself ("0.003"). Nothing for an empty text or one that is no number.
// std::invalid_argument for digits and points before a "%" that make no number ("1.2.3%").
std::optional<double> pct(const std::string& s);

// (state name, rate) in the sheet's order.
using StateRates = std::vector<std::pair<std::string, double>>;

struct DolActual {
    // Every year of the year header, each with the states whose reduction is not 0.
    std::vector<std::pair<int, StateRates>> years;
    const StateRates* year(int y) const;
};

struct DolPotential {
    int year = 0;
    StateRates states; // 0 included
};

// SourceError "DOL actual credit reductions: the year columns were not found."
DolActual parse_dol_actual(const std::string& data);
// SourceError "DOL potential credit reductions: the year was not found."
DolPotential parse_dol_potential(const std::string& data);

// A state's rate in a list, 0.0 when it isn't listed.
double rate_of(const StateRates& rates, const std::string& state);

nlohmann::ordered_json to_json(const StateRates& rates);
nlohmann::ordered_json to_json(const DolActual& r);
nlohmann::ordered_json to_json(const DolPotential& r);
DolActual dol_actual_from_json(const nlohmann::ordered_json& j);
DolPotential dol_potential_from_json(const nlohmann::ordered_json& j);

} // namespace tw::official_sources
