/*
 * Checks the helpers that turn the Michigan city section of a tax table into display rows and find
 * the city an address belongs to. The row tests pass small JSON tables through rows(), which joins
 * each city's figures with its web page and note and formats them with the same texts pct() gives.
 * The address tests send typed city names through taxing_city(), which answers with the table's
 * own spelling or an empty string. Odd values and missing sections must give a harmless result and
 * not an exception.
 */
#include "taxes/tables/mi_cities.hpp"

#include <gtest/gtest.h>

#include <string>

using json = nlohmann::ordered_json;
namespace mi = tw::mi_cities;

TEST(MiCities, PercentText) {
    // The rate is JSON because a table can hold more than numbers. Null counts as 0, text that
    // reads as a number is converted ("0.012" gives 1.2%), and text such as "1.5 %" or an array
    // gives "invalid".
    const struct {
        json rate;
        const char* want;
    } cases[] = {
        {0.024, "2.4%"},    {0.0075, "0.75%"},
        {0.01, "1%"},       {0, "0%"},
        {0.1, "10%"},       {0.015, "1.5%"},
        {nullptr, "0%"},    {"", "0%"},
        {"0.012", "1.2%"},  {"1.5 %", "invalid"},
        {"abc", "invalid"}, {json::array({0.01}), "invalid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mi::pct(c.rate), c.want) << c.rate.dump();
}

TEST(MiCities, RowsSortedWithPagesNotesAndDollarText) {
    const json tt = json::parse(R"({"city": {"cities": {
        "Walker": {"resident": 0.01, "nonresident": 0.005, "exemption": 750},
        "Detroit": {"resident": 0.024, "nonresident": 0.012, "exemption": 600},
        "Albion": {"resident": 0.01, "nonresident": 0.005, "exemption": 1000},
        "Battle Creek": {"resident": 0.01, "nonresident": 0.005},
        "Mytown": {"resident": 0.02, "nonresident": null, "exemption": 1234567},
        "Saginaw": {"resident": 0.015, "nonresident": 0.0075, "exemption": "lots"},
        "Flint": {"resident": "one percent", "nonresident": 0.005, "exemption": 600.5},
        "avon": {"resident": 0.01, "nonresident": 0.005, "exemption": 601.5}
    }}})");
    const json rows = mi::rows(tt);
    // Joining the names checks the order and the number of rows in one comparison, before the
    // tests below pick rows by index.
    std::string names;
    for (const auto& r : rows)
        names += r["name"].get<std::string>() + ",";
    // code point order: upper case before lower case
    EXPECT_EQ(names, "Albion,Battle Creek,Detroit,Flint,Mytown,Saginaw,Walker,avon,");

    // Comparing the dumped text also fixes the order of the keys, since ordered_json keeps them as
    // inserted. The address is taken from CITY_PAGES, whose first entry is Albion, so it is not
    // repeated here.
    const json& albion = rows[0];
    EXPECT_EQ(albion.dump(),
              R"({"name":"Albion","resident":0.01,"nonresident":0.005,"exemption":1000,)"
              R"("resident_text":"1%","nonresident_text":"0.5%","exemption_text":"$1,000",)"
              R"("url":")" +
                  mi::CITY_PAGES()[0].second + R"(","note":""})");
    // A city without an "exemption" key gets the number 0 and the text "$0", not a gap.
    const json& battle_creek = rows[1];
    EXPECT_EQ(battle_creek["exemption"], 0);
    EXPECT_EQ(battle_creek["exemption_text"], "$0");
    const json& detroit = rows[2];
    EXPECT_EQ(detroit["resident_text"], "2.4%");
    EXPECT_EQ(detroit["nonresident_text"], "1.2%");
    EXPECT_EQ(detroit["note"],
              "Detroit's withholding is paid to Michigan Treasury, not to the city.");
    // A value that is not a number is shown as invalid, never breaking the page.
    const json& flint = rows[3];
    // The value itself is passed on unchanged and only its display text becomes "invalid", so the
    // wrong entry can still be seen.
    EXPECT_EQ(flint["resident"], "one percent");
    EXPECT_EQ(flint["resident_text"], "invalid");
    EXPECT_EQ(flint["exemption_text"], "$600"); // whole dollars, a tie to the even dollar
    EXPECT_NE(flint["note"].get<std::string>().find("Starting January 1, 2027"), std::string::npos);
    // A city that is in the table but not in the page list still gets a row, with an empty address
    // and note. Its null rate becomes the number 0 in the row, not just in the text.
    const json& mytown = rows[4];
    EXPECT_EQ(mytown["url"], "");
    EXPECT_EQ(mytown["note"], "");
    EXPECT_EQ(mytown["nonresident"], 0);
    EXPECT_EQ(mytown["nonresident_text"], "0%");
    EXPECT_EQ(mytown["exemption_text"], "$1,234,567");
    const json& saginaw = rows[5];
    EXPECT_EQ(saginaw["exemption"], "lots");
    EXPECT_EQ(saginaw["exemption_text"], "invalid");
    EXPECT_EQ(saginaw["resident_text"], "1.5%");
    EXPECT_NE(saginaw["note"].get<std::string>().find("Saginaw"), std::string::npos);
    // The other side of the tie rule: 601.5 goes up to the even 602, while Flint's 600.5 went down
    // to 600.
    EXPECT_EQ(rows[7]["exemption_text"], "$602");
}

TEST(MiCities, ConstantsAsListed) {
    // This must be an ASSERT, because the checks below index into the list and would read past its
    // end if it were shorter.
    ASSERT_EQ(mi::CITY_PAGES().size(), 23u);
    EXPECT_EQ(mi::CITY_PAGES().front().first, "Albion");
    EXPECT_EQ(mi::CITY_PAGES()[16].first, "Muskegon");
    EXPECT_EQ(mi::CITY_PAGES().back().first, "Walker");
    for (const auto& [city, url] : mi::CITY_PAGES())
        EXPECT_EQ(url.rfind("https://", 0), 0u) << city;
    EXPECT_EQ(mi::NOTES().size(), 3u);
    EXPECT_NE(mi::CAVEAT.find("(checked November 2026). Cities can change"), std::string::npos);
    EXPECT_EQ(std::string(mi::TREASURY_LIST_URL).rfind("https://www.michigan.gov/", 0), 0u);
}

// Each text breaks the path city, then cities, at another point: no table, no section, a number
// for the section, no list, an empty list, and an array where an object belongs. Both functions
// must treat them all as no cities.
TEST(MiCities, TablesWithoutCitiesGiveNothing) {
    for (const char* text : {"null", "{}", R"({"city": 5})", R"({"city": {}})",
                             R"({"city": {"cities": {}}})", R"({"city": {"cities": []}})"}) {
        const json tt = json::parse(text);
        EXPECT_TRUE(mi::rows(tt).empty()) << text;
        EXPECT_EQ(mi::taxing_city("Lansing", tt), "") << text;
    }
}

TEST(MiCities, AddressCityMatchesWholeNamesOnly) {
    // Both "East Lansing" and "Lansing" are in the table, so a search for part of a name would
    // give the wrong city for one of them.
    const json tt = json::parse(R"({"city": {"cities": {
        "East Lansing": {"resident": 0.01, "nonresident": 0.005},
        "Lansing": {"resident": 0.01, "nonresident": 0.005},
        "Port Huron": {"resident": 0.01, "nonresident": 0.005},
        "Grand Rapids": {"resident": 0.015, "nonresident": 0.0075}
    }}})");
    // Case, outer spaces, a trailing full stop and runs of spaces inside the name do not matter,
    // and a hyphen counts as a space, so "City-of-Grand-Rapids" loses its prefix and becomes Grand
    // Rapids. Extra words do matter: "Lansing Township" and "Lansing, MI" match nothing.
    const struct {
        const char* address_city;
        const char* want;
    } cases[] = {
        {"Lansing", "Lansing"},
        {"LANSING", "Lansing"},
        {"City of Lansing", "Lansing"},
        {"city of lansing", "Lansing"},
        {"   city of    lansing   ", "Lansing"},
        {"Lansing.", "Lansing"},
        {"\tLansing\n", "Lansing"},
        {"Port-Huron", "Port Huron"},
        {"port  huron", "Port Huron"},
        {"GRAND RAPIDS", "Grand Rapids"},
        {"City-of-Grand-Rapids", "Grand Rapids"},
        {"East Lansing", "East Lansing"},
        {"City of East Lansing", "East Lansing"},
        {"Lansing Township", ""},
        {"Lansing, MI", ""},
        {"Lansin", ""},
        {"city  of lansing", ""}, // the prefix is "city", one space, "of"
        {"Cityof Lansing", ""},
        {"City of", ""},
        {"Lans\xC3\xADng", ""}, // an accented letter is no letter a to z
        {"", ""},
        {"   ", ""},
        {"...", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mi::taxing_city(c.address_city, tt), c.want) << '"' << c.address_city << '"';
}
