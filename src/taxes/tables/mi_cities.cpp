/*
 * Builds display rows for the cities in a tax table and matches a typed address city to one of
 * them. Both paths reach the city list through cities_of, which answers null for a table of the
 * wrong shape, so callers get an empty result and not an exception. Row figures are kept twice, as
 * stored and as text, and unreadable ones show as "invalid". Matching compares normalized keys,
 * while pages and notes are looked up by the exact name in the table.
 */
#include "taxes/tables/mi_cities.hpp"

#include "core/json_value.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tw::mi_cities {

const std::string CAVEAT =
    "These rates come with Tallyworth's tax tables (checked " + std::string(CHECKED) +
    "). Cities can change their rates, and there's no official place online that lists them "
    "all, so check yours with the city before your first payroll. A wrong rate can be "
    "corrected on Setup > Tax tables > View > Edit as a new version.";

// The names must equal the table's keys letter for letter, because rows() finds a page by plain
// comparison; a name that differs gets an empty url.
const std::vector<std::pair<std::string, std::string>>& CITY_PAGES() {
    static const std::vector<std::pair<std::string, std::string>> pages = {
        {"Albion", "https://www.cityofalbionmi.gov/"},
        {"Battle Creek", "https://www.battlecreekmi.gov/"},
        {"Benton Harbor", "https://www.bentonharborcity.org/"},
        {"Big Rapids", "https://www.cityofbr.org/"},
        {"Detroit", "https://detroitmi.gov/"},
        {"East Lansing", "https://www.cityofeastlansing.com/1812/Income-Tax"},
        {"Flint", "https://www.cityofflint.com/"},
        {"Grand Rapids", "https://www.grandrapidsmi.gov/"},
        {"Grayling", "https://www.cityofgrayling.org/"},
        {"Hamtramck", "https://www.hamtramck.us/"},
        {"Highland Park", "https://www.highlandparkmi.gov/"},
        {"Hudson", "https://www.hudsonmi.org/"},
        {"Ionia", "https://www.ci.ionia.mi.us/"},
        {"Jackson", "https://www.cityofjackson.org/"},
        {"Lansing", "https://www.lansingmi.gov/"},
        {"Lapeer", "https://www.lapeermi.gov/"},
        {"Muskegon", "https://www.muskegon-mi.gov/"},
        {"Muskegon Heights", "https://www.muskegonheights.net/"},
        {"Pontiac", "https://www.pontiac.mi.us/"},
        {"Port Huron", "https://www.porthuron.org/"},
        {"Saginaw", "https://www.saginaw-mi.com/"},
        {"Springfield", "https://www.springfieldmich.com/"},
        {"Walker", "https://www.walker.city/"},
    };
    return pages;
}

const std::vector<std::pair<std::string, std::string>>& NOTES() {
    static const std::vector<std::pair<std::string, std::string>> notes = {
        {"Detroit", "Detroit's withholding is paid to Michigan Treasury, not to the city."},
        {"Flint",
         "Starting January 1, 2027, Michigan Treasury collects Flint's income tax withholding "
         "instead of the city (rates unchanged: 1% residents, 0.5% nonresidents). Ask Treasury "
         "or the city how to pay from then on."},
        {"Saginaw",
         "Published lists don't agree on Saginaw's rates (1.5% / 0.75% with a $750 exemption, or "
         "1% / 0.5% with $1,000). Confirm them with the city before your first payroll."},
    };
    return notes;
}

namespace {

constexpr std::string_view INVALID = "invalid";

// Case matters here, and a name without an entry gives an empty string.
std::string lookup(const std::vector<std::pair<std::string, std::string>>& list,
                   const std::string& name) {
    for (const auto& [key, value] : list)
        if (key == name)
            return value;
    return "";
}

// A stored figure as a number: 0 for missing, null, zero or empty; nothing when it is a value
// that can't be read as a number (a typo in a hand-edited table must not break a page).
std::optional<double> figure(const json& v) {
    // Missing and empty values are settled before any parsing, so they count as 0 and not as
    // unreadable.
    if (!numbers::truthy(v))
        return 0.0;
    const auto d = numbers::read_number(v);
    if (!d || !std::isfinite(*d))
        return std::nullopt;
    return d;
}

// Four decimals are written, then trailing zeros and a bare point are cut: 0.024 gives "2.4000"
// and then "2.4%", 0.01 gives "1." and then "1%". The loop stops at the point, so the zero in
// "10.0000" before it survives.
std::string pct_of(double rate) {
    std::string s = fmt::format("{:.4f}", rate * 100);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s + "%";
}

// One UTF-8 sequence starting at s[i]: its code point, and i moved past it (a broken byte
// counts as one character that is no letter).
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int len = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 0;
    // A stray continuation byte or a sequence cut off by the end of the text moves i by one, so
    // the loop in key() always advances.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte. For the bytes C3 A9, C3 & 1F is 3, and 3
    // << 6 joined with 29 gives E9.
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is passed over, so the byte that broke the sequence is read again as
        // a possible start.
        if ((c >> 6) != 0x2) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += len;
    return cp;
}

// The comparison key of a city name: lower case, only the letters a to z and single spaces,
// without a leading "city of".
std::string key(std::string_view s) {
    std::string k;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = next_code_point(s, i);
        if (cp >= 'A' && cp <= 'Z')
            k += static_cast<char>(cp - 'A' + 'a');
        else if ((cp >= 'a' && cp <= 'z') || cp == ' ')
            k += static_cast<char>(cp);
        else if (cp == 0x212A) // KELVIN SIGN lower-cases to a plain "k"
            k += 'k';
        else if (cp == 0x130) // dotted capital I lower-cases to "i" and a combining dot
            k += "i ";
        else
            k += ' ';
    }
    // Text with no letters would give npos, which compare() rejects by throwing; the end of the
    // string is a valid position.
    std::size_t start = k.find_first_not_of(' ');
    if (start == std::string::npos)
        start = k.size();
    constexpr std::string_view prefix = "city of";
    // The space after the prefix is required, so "City offices" keeps its first word. "City of
    // Detroit," becomes "city of detroit " and ends as "detroit".
    if (k.compare(start, prefix.size(), prefix) == 0 && start + prefix.size() < k.size() &&
        k[start + prefix.size()] == ' ')
        k.erase(0, start + prefix.size());
    std::string out;
    // Leading spaces and repeats are dropped here, so at most one trailing space is left to
    // remove.
    for (char c : k) {
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The pointer leads into tt itself, so it is good only while tt lives and is not changed.
const json* cities_of(const json& tt) {
    if (!tt.is_object())
        return nullptr;
    const auto city = tt.find("city");
    if (city == tt.end() || !city->is_object())
        return nullptr;
    const auto cities = city->find("cities");
    if (cities == city->end() || !cities->is_object())
        return nullptr;
    return &*cities;
}

} // namespace

std::string pct(const json& rate) {
    const auto r = figure(rate);
    return r ? pct_of(*r) : std::string(INVALID);
}

json rows(const json& tt) {
    json out = json::array();
    const json* cities = cities_of(tt);
    if (!cities)
        return out;
    std::vector<std::string> names;
    for (auto it = cities->begin(); it != cities->end(); ++it)
        names.push_back(it.key());
    // An ordered_json object iterates in insertion order, so the names need sorting of their own.
    std::sort(names.begin(), names.end());
    // field() returns a reference, so the null it falls back on has to outlive the call.
    static const json none;
    for (const auto& name : names) {
        const json& entry = cities->at(name);
        // An entry that is not an object reads as all null, so its city still gets a row, with
        // zero figures.
        auto field = [&](const char* k) -> const json& {
            if (!entry.is_object())
                return none;
            const auto f = entry.find(k);
            return f == entry.end() ? none : *f;
        };
        // Falsy values become the number 0, but an unreadable one is passed on unchanged, beside a
        // text that says "invalid".
        auto stored = [&](const char* k) {
            const json& v = field(k);
            return numbers::truthy(v) ? v : json(0);
        };
        const auto exemption = figure(field("exemption"));
        json row = json::object();
        row["name"] = name;
        row["resident"] = stored("resident");
        row["nonresident"] = stored("nonresident");
        row["exemption"] = stored("exemption");
        row["resident_text"] = pct(field("resident"));
        row["nonresident_text"] = pct(field("nonresident"));
        row["exemption_text"] = exemption ? money::whole_dollars(*exemption) : std::string(INVALID);
        row["url"] = lookup(CITY_PAGES(), name);
        row["note"] = lookup(NOTES(), name);
        out.push_back(std::move(row));
    }
    return out;
}

std::string taxing_city(std::string_view address_city, const json& tt) {
    const std::string k = key(address_city);
    // A table name without letters would also have an empty key, so an empty address must leave
    // before the comparison.
    if (k.empty())
        return "";
    const json* cities = cities_of(tt);
    if (!cities)
        return "";
    // Keys must be equal in full, so "Muskegon" does not match "Muskegon Heights". The first match
    // in table order wins, and the table's own spelling is returned.
    for (auto it = cities->begin(); it != cities->end(); ++it)
        if (key(it.key()) == k)
            return it.key();
    return "";
}

} // namespace tw::mi_cities
