// Who each city's withheld tax goes to, in words, from the city's own facts.
#include <gtest/gtest.h>

#include "taxes/taxpay/city_payee.hpp"

namespace tw::taxpay {
namespace {

// Both texts are built from the same city list and must agree on who is paid. Detroit is the
// exception among these cities: its tax goes to the state, the others' to the city itself.
TEST(CityPayee, EachCityIsNamedWithItsOwnPayeeAndNoOther) {
    struct Case {
        std::vector<std::string> cities;
        std::string payees, payments;
    };
    // Payees join with commas and a final "and", payments with semicolons. Cities keep the order
    // given, not alphabetical order: Lansing comes before Flint. In the five-name case the two
    // spellings of Grand Rapids merge and the blank drops out, leaving three, and the name is
    // printed trimmed.
    const std::vector<Case> cases = {
        {{"Grand Rapids"},
         "the City of Grand Rapids",
         "Grand Rapids is paid to the City of Grand Rapids with the city's own withholding return"},
        {{"Detroit"},
         "Michigan Treasury (Detroit's, with Form 5323)",
         "Detroit is paid to Michigan Treasury with Form 5323"},
        {{"Detroit", "Grand Rapids"},
         "Michigan Treasury (Detroit's, with Form 5323) and the City of Grand Rapids",
         "Detroit is paid to Michigan Treasury with Form 5323; Grand Rapids is paid to the City of "
         "Grand Rapids with the city's own withholding return"},
        // Each city once, by its key; blank names left out.
        {{" Grand Rapids ", "GRAND RAPIDS", "", "Lansing", "Flint"},
         "the City of Grand Rapids, the City of Lansing and the City of Flint",
         "Grand Rapids is paid to the City of Grand Rapids with the city's own withholding "
         "return; Lansing is paid to the City of Lansing with the city's own withholding return; "
         "Flint is paid to the City of Flint with the city's own withholding return"},
        {{}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payees);
        // An empty list gives empty text from both functions, with no stray joining words.
        EXPECT_EQ(city_payees_text(c.cities), c.payees);
        EXPECT_EQ(city_payments_text(c.cities), c.payments);
    }
}

} // namespace
} // namespace tw::taxpay
