// The State of Michigan's withholding figures: the rate and personal exemption of each calendar
// year from Treasury's calendar-year page, the same two from a year's Form 446 withholding
// guide, and the guide's address picked from the year's withholding tax forms page.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::official_sources {

struct MiFigures {
    double rate = 0; // a fraction: 4.25% is 0.0425
    int exemption = 0;
};

// (year, figures) in the order the page first names each year; a later line of a year replaces
// its figures. SourceError "Michigan calendar-year page: no withholding rates were found."
std::vector<std::pair<int, MiFigures>> parse_mi_calendar(const std::string& data);

struct Mi446 {
    int year = 0;
    MiFigures figures;
    bool draft = false;
};

// Reads the first two pages only. SourceError "Michigan Form 446: the rate and exemption line
// was not found.", or pdf_text's own sentences.
Mi446 parse_mi_446(const std::string& data);

// The first link of the forms page (on the page's own https site) whose file name is the year's
// 446 guide (".../446...<year>....pdf", any letter case), or nothing.
std::optional<std::string> find_mi_446_url(const std::string& forms_page, int year,
                                           const std::string& base);

// {"rate", "exemption"}; a whole calendar map {"2026": {...}}; a guide {"year", "rate",
// "exemption", "draft"}.
nlohmann::ordered_json to_json(const MiFigures& f);
nlohmann::ordered_json to_json(const std::vector<std::pair<int, MiFigures>>& calendar);
nlohmann::ordered_json to_json(const Mi446& g);

} // namespace tw::official_sources
