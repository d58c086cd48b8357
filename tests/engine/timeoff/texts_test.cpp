// The sentences that tell what became of approved time off on one draft payroll: refused there,
// or put there but not figured again.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/timeoff/decide.hpp"

namespace tw::timeoff {
namespace {

TEST(TimeOffTexts, ARefusalOnOneDraftEndsInExactlyOneFullStop) {
    const std::string tail = " Fix that, then use Add approved time off on the payroll.";
    const std::vector<std::tuple<std::int64_t, std::string, std::string>> cases = {
        {12,
         "Vacation for this employee is entered in days in that payroll; change it to hours first.",
         "Recorded, but not added to draft #12: Vacation for this employee is entered in days in "
         "that payroll; change it to hours first." +
             tail},
        {7, "No line for this employee",
         "Recorded, but not added to draft #7: No line for this "
         "employee." +
             tail},
        {7, "Wait...", "Recorded, but not added to draft #7: Wait." + tail},
        // Only full stops at the very end go: one inside, or one before a blank, stays.
        {3, "Use 8.5 hours. Then save. ",
         "Recorded, but not added to draft #3: Use 8.5 hours. Then save. ." + tail},
        {3, "", "Recorded, but not added to draft #3: ." + tail},
        {1234567, "..", "Recorded, but not added to draft #1234567: ." + tail},
    };
    for (const auto& [run, error, want] : cases) {
        const std::string got = not_added_text(run, error, places::Audience::office);
        EXPECT_EQ(got, want) << error;
        // The time-off pages show it as a warning by this fragment.
        EXPECT_NE(got.find("not added to draft"), std::string::npos);
        // A supervisor, who opens no payroll, is told the draft and whom to tell.
        const std::string outside = not_added_text(run, error, places::Audience::outside);
        EXPECT_EQ(outside, "Recorded, but not added to draft #" + std::to_string(run) +
                               ": that payroll needs a change first, so tell whoever runs "
                               "payroll.");
    }
}

TEST(TimeOffTexts, TimeOffPutOnADraftThatCouldNotBeFiguredSaysItWasAdded) {
    const std::vector<std::tuple<std::int64_t, std::string, std::string>> cases = {
        {12, "No tax table is installed for 2027.",
         "Added to draft #12, but it could not be figured again: No tax table is installed for "
         "2027."},
        {12, "The pay rate of Ann Able is not a number",
         "Added to draft #12, but it could not be figured again: The pay rate of Ann Able is not "
         "a number."},
        {5, "Try again...", "Added to draft #5, but it could not be figured again: Try again."},
    };
    for (const auto& [run, error, want] : cases) {
        const std::string got = not_figured_text(run, error);
        EXPECT_EQ(got, want) << error;
        EXPECT_EQ(got.find("not added"), std::string::npos) << "it was added: " << got;
    }
}

} // namespace
} // namespace tw::timeoff
