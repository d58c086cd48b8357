// Date boxes read the day as pages show it (MM/DD/YYYY) and as YYYY-MM-DD.
#include <gtest/gtest.h>

#include "views/shared/date_boxes.hpp"

namespace {

TEST(TypedDate, TakesTheShownFormAndTheIsoFormOfRealDaysOnly) {
    struct Case {
        const char* typed;
        const char* iso; // nullptr: refused
    } cases[] = {
        {"2026-01-15", "2026-01-15"},
        {"01/15/2026", "2026-01-15"},
        {"1/5/2026", "2026-01-05"},
        {"  12/31/2026\t", "2026-12-31"},
        {"02/29/2028", "2028-02-29"}, // a leap day
        {"02/29/2026", nullptr},      // not a leap year
        {"2026-02-30", nullptr},
        {"13/01/2026", nullptr},
        {"00/10/2026", nullptr},
        {"01/15/26", nullptr}, // a two-digit year could be any century
        {"001/15/2026", nullptr},
        {"01/15/2026/1", nullptr},
        {"01-15-2026", nullptr},
        {"2026/01/15", nullptr},
        {"1/1/+202", nullptr},
        {"01/ 5/2026", nullptr},
        {"Jan 15 2026", nullptr},
        {"", nullptr},
        {"/", nullptr},
        {"//", nullptr},
        {"01/15/0026", nullptr}, // a slip of the keyboard, no date of a payroll
        {"9999-12-31", nullptr},
        {"1900-01-01", "1900-01-01"},
        {"12/31/2100", "2100-12-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto got = tw::views::typed_date(c.typed);
        if (!c.iso)
            EXPECT_FALSE(got) << *got;
        else
            EXPECT_EQ(got.value_or("(refused)"), c.iso);
    }
}

TEST(TypedDate, ABlankBoxStaysBlankAndAnythingElseIsRead) {
    EXPECT_EQ(tw::views::typed_date_or_blank("   ").value_or("(refused)"), "");
    EXPECT_EQ(tw::views::typed_date_or_blank("3/4/2026").value_or("(refused)"), "2026-03-04");
    EXPECT_FALSE(tw::views::typed_date_or_blank("soon"));
}

// A box that didn't read is told what is wrong with what was typed: a day the calendar lacks, or
// the forms and years every date box takes.
TEST(TypedDate, TheRefusalSaysWhatIsWrongWithTheDayTyped) {
    const char* const FORMS =
        "Hire date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.";
    struct Case {
        const char* typed;
        const char* sentence;
    } cases[] = {
        {"2026-02-30", "Hire date is not a day on the calendar; check the month and day."},
        {"02/30/2026", "Hire date is not a day on the calendar; check the month and day."},
        {"13/01/2026", "Hire date is not a day on the calendar; check the month and day."},
        {"01/15/0026", FORMS},
        {"9999-01-15", FORMS},
        {"Jan 15 2026", FORMS},
        {"01/15/26", FORMS},
        {"2026-1-15", FORMS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tw::views::date_refusal("Hire date", c.typed), c.sentence) << c.typed;
}

} // namespace
