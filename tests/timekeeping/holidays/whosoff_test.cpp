// The anchor of a holiday's row on the Holidays page, as the who's-off list links to it.
#include <gtest/gtest.h>

#include "core/dates.hpp"
#include "timekeeping/holidays/whosoff.hpp"

using namespace tw;

TEST(HolidayRowId, KeysAreWrittenSafeForAnAnchor) {
    struct Case {
        const char* key;
        const char* actual;
        const char* id;
    } cases[] = {
        {"custom:12", "2027-06-01", "hol-custom-12-2027-06-01"},
        {"independence", "2026-07-04", "hol-independence-2026-07-04"},
        {"new_year", "2028-01-01", "hol-new_year-2028-01-01"},
        {"a-b C9", "2026-01-02", "hol-a-b-C9-2026-01-02"},
        {"x\"><script>", "2026-01-02", "hol-x---script--2026-01-02"},
        // One "-" for each character, however many bytes it takes.
        {"caf\xc3\xa9", "2026-01-02", "hol-caf--2026-01-02"},
        {"\xe2\x82\xac\xf0\x9f\x8e\x89x", "2026-01-02", "hol---x-2026-01-02"},
        {"thanksgiving", "2026-11-26", "hol-thanksgiving-2026-11-26"},
        {"custom:3", "2026-12-24", "hol-custom-3-2026-12-24"},
        {"", "2026-01-02", "hol--2026-01-02"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(whosoff::holiday_row_id(c.key, dates::parse_date(c.actual)), c.id) << c.key;
        EXPECT_EQ(whosoff::holiday_row_id(c.key, std::string_view(c.actual)), c.id) << c.key;
    }
}
